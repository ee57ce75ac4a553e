#pragma once
// The change journal kept beside the history file. The history file is a
// snapshot, rewritten whole only now and then; each change after it is
// appended to the journal as one framed entry and flushed to the disk, so a
// copy costs the disk its own bytes rather than the whole history's.
//
// The journal begins with a header that names the snapshot it follows. A
// snapshot written since (the journal not yet emptied when a crash came) makes
// the journal stale: everything in it is in the snapshot already.

#include "history/clip.h"
#include "history/clip_record.h"
#include "history/history_snapshot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The journal's name for the history file at path: "History.journal" beside
// "History.plist".
QString JournalFileFor(const QString& historyFile);

// Where the journal's entries were read to, and what stopped them.
struct JournalReading {
    enum class End {
        Whole,    // every byte read
        TornTail, // the last entry was cut short: a crash while it was written
        Damaged,  // an entry that more entries follow could not be read
    };
    // The snapshot named by the header; nullopt without a readable header
    // (an empty file, or one cut short while it was being started anew).
    std::optional<QString> snapshot;
    // Each entry, in order, up to the first that could not be read: its
    // changes as a binary property list, viewing the bytes read, which the
    // reading holds; and where in the file each ends.
    QByteArray bytes;
    QList<QByteArrayView> entries;
    QList<qint64> entryEnds;
    // The length of the header and the entries read: what an append goes after.
    qint64 readLength = 0;
    End end = End::Whole;
};

// Reads a journal's bytes. Never fails: what cannot be read ends the reading.
JournalReading ReadJournal(const QByteArray& bytes);

// The bytes that start a journal following the snapshot named so.
QByteArray JournalHeader(const QString& snapshot);
// One entry: the changes, framed with their length and checksum; nullopt
// when a value in them has no property-list form.
std::optional<QByteArray> JournalEntry(const QVariantList& changes);

// The changes an entry is made of, each applied to the file's contents.
namespace JournalChange {
// These clips replace those with the same "id", or are added at the end.
QVariantMap SaveClips(const ClipList& clips);
// The clips at these positions (ascending, before any is removed) go; each
// position is checked against the clip's id.
QVariantMap RemoveClips(const QList<qsizetype>& positions, const QStringList& ids);
// The guest history is replaced whole.
QVariantMap ReplaceGuest(const ClipList& clips);
// Changes join the end of an account's queue.
QVariantMap Enqueue(const QString& account, const QVariantList& changes);
// The oldest change of an account's queue leaves it.
QVariantMap Dequeue(const QString& account);
// An account's queue is replaced whole; an empty one is forgotten.
QVariantMap ReplaceQueue(const QString& account, const QVariantList& changes);
} // namespace JournalChange

// Applies entries to the contents read from the snapshot, one after another.
class JournalReplay {
  public:
    explicit JournalReplay(HistoryContents& contents) : contents_(contents) {}
    // Applies one entry's changes in order; false, with the changes before
    // the failing one made, when the entry cannot be read whole, or a change
    // is not one of the above or does not fit the contents (a clip to remove
    // is not where the entry says).
    bool apply(QByteArrayView entry);

  private:
    bool applyChange(BinaryPlistReader& reader, quint64 change);
    bool applyChange(const QString& kind, const std::optional<ClipList>& clips,
                     const QVariantMap& change);
    bool saveClips(const ClipList& clips);
    bool removeClips(const QVariantList& positions, const QVariantList& ids);

    HistoryContents& contents_;
    ClipPool pool_;
    // Where each id's clip is in the guest history, kept from one entry to
    // the next: a journal holds thousands of saves.
    QHash<ClipId, qsizetype> positions_;
    bool positionsKnown_ = false;
};
