#pragma once
// What the history fuzz targets compare: a file's bytes, and what a history
// holds, each in one comparable form.

#include "history/history.h"
#include "history/history_snapshot.h"
#include "history/record_plist.h"

#include <QFile>

inline QByteArray FileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// NaN reals never compare equal, so the history is compared encoded.
inline QByteArray HeldHistory(const History& history) {
    return BinaryPropertyList(SnapshotRecord({history.guestHistory(), history.savedQueues()}))
        .value_or(QByteArray("(no form)"));
}
