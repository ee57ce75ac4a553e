#include "history/history.h"

#include "history/history_journal.h"
#include "history/history_snapshot.h"
#include "platform/environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr QFile::Permissions OwnerOnlyFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates the folder (and missing parents) for the owner alone, and makes
// sure an existing one is the owner's alone too.
bool prepareFolder(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        QDir parent = QFileInfo(path).dir();
        if (!parent.exists() && !prepareFolder(parent.path())) return false;
        if (!parent.mkdir(QFileInfo(path).fileName(), OwnerOnlyFolder) && !dir.exists())
            return false;
    }
    return QFileInfo(path).isDir() && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// A write cut short by a crash leaves its temporary copy of the whole history
// behind. Only one Tavo uses a history folder, so any such copy is left over.
void removeLeftoverCopies(const QString& folder) {
    QDir dir(folder);
    const QStringList copies =
        dir.entryList({QStringLiteral(".History.plist.??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : copies)
        dir.remove(name);
}

// The whole of a plain file; empty when there is none; nullopt when it cannot
// be read. Opened without waiting, and read only when it is a plain file: a
// pipe or a device in its place would block the launch for ever.
std::optional<QByteArray> readFile(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return QByteArray();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    QFile file;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError) return std::nullopt;
    return bytes;
}

// Moves a journal that could not be read whole out of the way, under a name
// of its own, so that nothing is written over it.
bool setAside(const QString& journal) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        QString name = journal + QStringLiteral(".unread-") + stamp;
        if (n > 1) name += u'-' + QString::number(n);
        if (QFileInfo::exists(name)) continue;
        return ::rename(QFile::encodeName(journal).constData(),
                        QFile::encodeName(name).constData()) == 0;
    }
    return false;
}

} // namespace

void History::loadLocalHistory(const QString& endpoint) {
    // A write under way has a temporary file in the folder, which the tidying
    // below would take for a crash's leftover; and the file read must be whole.
    writer_.waitForWrites();
    guestHistory_.clear();
    savedQueues_.clear();
    localStorageReady_ = false;

    QString folder = LocalHistoryFolder();
    if (endpoint != BuiltInEndpoint()) folder += u'/' + StorageKey(endpoint);
    if (!prepareFolder(folder)) {
        emit problem(QStringLiteral("Tavo couldn’t open its local history folder."));
        return;
    }

    historyFile_ = folder + QStringLiteral("/History.plist");
    removeLeftoverCopies(folder);
    // Writes go beside the file a link points to, and so would a crash's leftover.
    const QString writtenFile = WrittenHistoryFile(historyFile_);
    const QString linkedFolder = QFileInfo(writtenFile).path();
    if (linkedFolder != folder) removeLeftoverCopies(linkedFolder);
    const bool present = QFileInfo::exists(historyFile_) || QFileInfo(historyFile_).isSymLink();
    std::optional<HistorySnapshot> snapshot;
    qint64 snapshotSize = 0;
    if (!present) {
        snapshot.emplace();
    } else if (const auto bytes = readFile(historyFile_)) {
        snapshotSize = bytes->size();
        snapshot = ReadHistorySnapshot(*bytes);
    }
    if (!snapshot) {
        emit problem(QStringLiteral("Tavo couldn’t read its local history."));
        return;
    }
    HistoryOnDisk disk{historyFile_, snapshot->name, snapshotSize, std::nullopt};
    HistoryContents read = std::move(snapshot->contents);
    snapshot.reset();

    // The changes since the snapshot, up to the first that cannot be read.
    const QString journalFile = JournalFileFor(writtenFile);
    const std::optional<QByteArray> journalBytes = readFile(journalFile);
    if (!journalBytes) {
        emit problem(QStringLiteral("Tavo couldn’t read its local history."));
        return;
    }
    const JournalReading journal = ReadJournal(*journalBytes);
    bool damaged = journal.end == JournalReading::End::Damaged;
    if (journal.snapshot == disk.snapshot) {
        JournalReplay replay(read);
        qsizetype applied = 0;
        while (applied < journal.entries.size() && replay.apply(journal.entries.at(applied)))
            ++applied;
        damaged = damaged || applied < journal.entries.size();
        if (!damaged) disk.journalLength = journal.readLength;
    }
    // A journal that follows a snapshot no longer there is kept out of the
    // way rather than started again over, though there is nothing to say.
    const bool orphaned = !present && journal.snapshot && !journal.snapshot->isEmpty();
    if ((damaged || orphaned) && !setAside(journalFile)) {
        emit problem(QStringLiteral("Tavo couldn’t read its local history."));
        return;
    }

    guestHistory_ = std::move(read.guest);
    savedQueues_ = std::move(read.queues);
    // The clips hold nothing of what was read: it goes back to the system
    // rather than staying with the process while it runs.
    ::malloc_trim(0);
    writer_.open(disk);
    localStorageReady_ = true;
    if (damaged) {
        // What was read is written whole at once: the journal that held part
        // of it is no longer where the next launch looks.
        emit problem(QStringLiteral("Tavo couldn’t read some recent changes to its local "
                                    "history. It kept a copy of them beside the history."));
        persistHistory();
    }
}

void History::record(const QVariantList& changes) {
    if (!localStorageReady_) return;
    // Should a change not be writable, the snapshot tried instead fails
    // the same way, and that is reported and retried like a full disk.
    if (const auto entry = JournalEntry(changes))
        writer_.append(*entry);
    else
        persistHistory();
}

bool History::persistHistory() {
    if (!localStorageReady_) return false;
    keepQueue();
    writer_.writeSnapshot([contents = HistoryContents{guestHistory_, savedQueues_}] {
        return SnapshotRecord(contents);
    });
    return true;
}

void History::keepQueue() {
    if (!account_ || account_->isEmpty()) return;
    if (pending_.isEmpty())
        savedQueues_.remove(*account_);
    else
        savedQueues_.insert(*account_, pending_);
}

bool History::waitForWrites() {
    return writer_.waitForWrites();
}

bool History::finishWrites() {
    // The snapshot takes in the journal, so that after a clean quit the
    // history file alone is the whole history; one more try when it fails.
    retry_.stop();
    return persistHistory() && (waitForWrites() || (persistHistory() && waitForWrites()));
}
