#pragma once
// Writes the history to the disk on a thread of its own: each change appended
// to the journal and flushed, and now and then the whole history as a new
// snapshot, after which the journal starts again. The UI thread hands over
// encoded entries, and for a snapshot a function that makes the records of
// the history on the writer's thread from implicitly shared lists: making
// the records of every clip costs the UI thread nothing, and it never waits
// for the disk.

#include "history/history_snapshot.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The file a write of path replaces: the target of a symbolic link, so that a
// history kept elsewhere (a synced or encrypted folder) stays there rather
// than the link being replaced by a plain file.
QString WrittenHistoryFile(const QString& path);

// What launch found on the disk.
struct HistoryOnDisk {
    QString historyFile;
    // The journal's own file: beside the history file, or where a link in
    // its place points.
    QString journalFile;
    // The snapshot's name ("" for none, or a file written before journals)
    // and size in bytes.
    QString snapshot;
    qint64 snapshotSize = 0;
    // The journal's length up to its last whole entry, when it follows this
    // snapshot; nullopt when it must start again before the next append.
    std::optional<qint64> journalLength;
    // A journal that could not be read whole is moved to this name, rather
    // than started again over, and only once a snapshot holds what was read
    // of it when keptUntilSnapshot: until then it is the only copy of those
    // changes. "" when the journal is Tavo's to start again.
    QString keptJournal;
    bool keptUntilSnapshot = false;
};

class HistoryWriter : public QObject {
    Q_OBJECT
  public:
    explicit HistoryWriter(QObject* parent = nullptr);
    // Waits for the writes handed over.
    ~HistoryWriter() override;

    // Where the next writes go. Waits for the writes handed over before.
    void open(const HistoryOnDisk& disk);
    // Appends an entry (JournalEntry) and flushes it. An entry that could not
    // be written is kept, in order, and written before the next one: the
    // journal never holds a change without those before it.
    void append(const QByteArray& entry);
    // Writes the contents made as the new snapshot, the atomic way, then
    // starts the journal again. Entries and snapshots handed over before and
    // not yet begun are not written apart: the contents hold them. Where the
    // snapshot cannot be written (there is no room for it, say), the entries
    // it was to hold are appended instead, so the disk still has every
    // change. onlyCopy: the contents hold a change that no entry does, and
    // no entry may follow in the journal before they are written.
    using Contents = std::function<QVariantMap()>;
    void writeSnapshot(Contents contents, bool onlyCopy = false);
    // Waits until everything handed over is written; whether the disk has it.
    bool waitForWrites();

    // The journal has outgrown the snapshot: appends go on working, but
    // launch would replay more than it should, and the next write should be a
    // snapshot. Reported once until a snapshot is written.
    static qint64 journalLimit(qint64 snapshotSize);

  signals:
    // A write could not be made, or was made (reported on the thread that owns the writer).
    void failed();
    void succeeded();
    // The journal has passed its limit.
    void snapshotWanted();

  private:
    struct Job {
        std::optional<QByteArray> entry;
        // For a snapshot: what it writes, and the entries handed over before
        // it, which it holds.
        Contents contents;
        QByteArrayList covered;
        bool onlyCopy = false;
    };
    void run();
    // Appends what waits to be appended, oldest first, up to the first
    // entry that cannot be.
    bool appendUnwritten();
    bool snapshot(Job& job);
    // Whether the folder has room for a new snapshot beside the old one:
    // trying one on a nearly full disk would take the last of the room from
    // every program, and fail anyway.
    bool roomForSnapshot() const;
    // Opens the journal and makes it end after its last whole entry, or
    // starts it again when it does not follow the snapshot.
    bool readyJournal();
    bool restartJournal();
    // Moves a journal that is to be kept out of the way; false when it is
    // still there.
    bool keepJournal();
    void closeJournal();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;
    bool busy_ = false, stopping_ = false, lastWorked_ = true;
    // The writing thread's alone, except in open(), which waits for it first.
    HistoryOnDisk disk_;
    int journal_ = -1;
    // Entries handed over that the journal does not hold yet, oldest first.
    std::deque<QByteArray> unwritten_;
    // A change only a snapshot can hold waits for one.
    bool snapshotOwed_ = false;
    bool snapshotAsked_ = false;
    std::thread thread_;
};
