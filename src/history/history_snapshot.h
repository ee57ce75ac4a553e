#pragma once
// The history file, History.plist: a snapshot of the history, which the
// journal's entries then follow. A property-list dictionary holding the
// guest history's clips and each account's unconfirmed changes, and the
// name the journal knows the snapshot by.

#include "history/clip.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The contents of the history file: the clips kept while signed out, and each
// account's changes the service has not confirmed (by the account's storage key).
struct HistoryContents {
    ClipList guest;
    QVariantMap queues;
};

// The top-level key of the history file that names the snapshot, so that a
// journal can tell whether it follows it.
inline const QString SnapshotNameKey = QStringLiteral("journal");
// And the name of the snapshot it replaced: a journal still naming that one
// was written before this snapshot, which holds all of it.
inline const QString PreviousSnapshotKey = QStringLiteral("previousJournal");

struct HistorySnapshot {
    HistoryContents contents;
    QString name; // "" for a file written before journals
    std::optional<QString> previous;
};

// Reads a history file in either property-list form. nullopt when it is not
// one, or does not hold the two parts Tavo writes, or its history holds
// something other than clips: taken as empty, the next copy would write
// over the history.
std::optional<HistorySnapshot> ReadHistorySnapshot(const QByteArray& bytes);

// The dictionary written, without its name.
QVariantMap SnapshotRecord(const HistoryContents& contents);
