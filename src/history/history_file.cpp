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
#include <sys/mman.h>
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

// A plain file's bytes, mapped rather than read: a journal as long as the
// disk allows costs address space rather than memory, and the parts that are
// never looked at (past a damaged beginning, say) are never read at all.
class MappedFile {
  public:
    // Unmappable: a plain file too long for the address space left.
    enum class State { Absent, Mapped, Unmappable, Unreadable };
    explicit MappedFile(const QString& path) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return;
        state_ = State::Unreadable;
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        if (fd < 0) return;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            void* data = status.st_size == 0 ? MAP_FAILED
                                             : ::mmap(nullptr, size_t(status.st_size), PROT_READ,
                                                      MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = data;
                size_ = qsizetype(status.st_size);
            }
            state_ = status.st_size == 0 || data_ ? State::Mapped : State::Unmappable;
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(data_, size_t(size_));
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    State state() const { return state_; }
    // Valid while this lives.
    QByteArray bytes() const {
        return data_ ? QByteArray::fromRawData(static_cast<const char*>(data_), size_)
                     : QByteArray();
    }

  private:
    State state_ = State::Absent;
    void* data_ = nullptr;
    qsizetype size_ = 0;
};

// A name under which a journal that could not be read whole is kept beside
// the history, free now; "" when none is.
QString keptJournalName(const QString& journal) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        QString name = journal + QStringLiteral(".unread-") + stamp;
        if (n > 1) name += u'-' + QString::number(n);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) return name;
    }
    return QString();
}

// What the journal found beside a snapshot is to it.
enum class JournalFit {
    Follows,    // its entries go on from this snapshot
    Restart,    // nothing in it that the snapshot lacks
    Damaged,    // it follows, but not all of it could be read
    Unreadable, // damaged where nothing of it is to be read, or all of it is in the snapshot
    Foreign,    // it follows another snapshot (a file put back from a backup, or damaged)
    Orphaned,   // its snapshot is not there at all
};

JournalFit fitOf(const JournalReading& journal, const HistorySnapshot& snapshot, bool present) {
    const bool damaged = journal.end == JournalReading::End::Damaged;
    if (!journal.snapshot) return damaged ? JournalFit::Unreadable : JournalFit::Restart;
    if (*journal.snapshot == snapshot.name && (present || snapshot.name.isEmpty()))
        return damaged ? JournalFit::Damaged : JournalFit::Follows;
    // Written before this snapshot, which was made from everything in it.
    if (present && journal.snapshot == snapshot.previous)
        return damaged ? JournalFit::Unreadable : JournalFit::Restart;
    return present ? JournalFit::Foreign : JournalFit::Orphaned;
}

QString keptJournalNotice(JournalFit fit, const QString& kept) {
    const QString name = QFileInfo(kept).fileName();
    switch (fit) {
    case JournalFit::Foreign:
        return QStringLiteral("Tavo’s recent changes to its local history follow another copy of "
                              "it. It applied those that fit and kept them all beside the "
                              "history, in %1.")
            .arg(name);
    case JournalFit::Orphaned:
        return QStringLiteral("Tavo found recent changes to its local history but not the history "
                              "they follow. It read what it could and kept a copy of them beside "
                              "the history, in %1.")
            .arg(name);
    default:
        return QStringLiteral("Tavo couldn’t read some recent changes to its local history. It "
                              "kept a copy of them beside the history, in %1.")
            .arg(name);
    }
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
    // A link to a file not made yet, in a folder that is there, is a history
    // not begun; one into a folder that is missing (a disk not mounted) is
    // not Tavo's to begin again.
    const bool present = QFileInfo::exists(historyFile_) ||
                         (QFileInfo(historyFile_).isSymLink() && !QDir(linkedFolder).exists());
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
    const QString journalFile = WrittenHistoryFile(JournalFileFor(writtenFile));
    HistoryOnDisk disk{historyFile_, journalFile, snapshot->name, snapshotSize,
                       std::nullopt, {},          false};
    HistoryContents read = std::move(snapshot->contents);

    // The changes since the snapshot, up to the first that cannot be read.
    const MappedFile journalBytes(journalFile);
    if (journalBytes.state() == MappedFile::State::Unreadable) {
        emit problem(QStringLiteral("Tavo couldn’t read its local history."));
        return;
    }
    // One too long to map is far past anything Tavo writes: damaged from its start.
    const JournalReading journal =
        journalBytes.state() == MappedFile::State::Unmappable
            ? JournalReading{std::nullopt, {}, {}, {}, 0, JournalReading::End::Damaged}
            : ReadJournal(journalBytes.bytes());
    const JournalFit fit = fitOf(journal, *snapshot, present);
    snapshot.reset();
    if (fit != JournalFit::Restart && fit != JournalFit::Unreadable) {
        JournalReplay replay(read);
        qsizetype applied = 0;
        while (applied < journal.entries.size() && replay.apply(journal.entries.at(applied)))
            ++applied;
        if (fit == JournalFit::Follows && applied == journal.entries.size())
            disk.journalLength = journal.readLength;
    }
    // What launch could not take whole stays as it is: moved aside before
    // the journal starts again, and not before a snapshot holds what was
    // read of it, so a crash in between finds it where it was.
    const bool keep = fit != JournalFit::Restart && !disk.journalLength;
    if (keep) {
        disk.keptJournal = keptJournalName(journalFile);
        disk.keptUntilSnapshot = fit != JournalFit::Unreadable;
        if (disk.keptJournal.isEmpty()) {
            emit problem(QStringLiteral("Tavo couldn’t read its local history."));
            return;
        }
    }

    guestHistory_ = std::move(read.guest);
    savedQueues_ = std::move(read.queues);
    // The clips hold nothing of what was read: it goes back to the system
    // rather than staying with the process while it runs.
    ::malloc_trim(0);
    writer_.open(disk);
    localStorageReady_ = true;
    if (keep) {
        emit problem(keptJournalNotice(fit, disk.keptJournal));
        persistHistory();
    }
}

void History::record(const QVariantList& changes) {
    if (!localStorageReady_) return;
    // A change with no journal form is written in a snapshot, which then
    // holds it alone; that is reported and retried like a full disk.
    if (const auto entry = JournalEntry(changes))
        writer_.append(*entry);
    else
        writeSnapshot(true);
}

bool History::persistHistory() {
    return writeSnapshot(false);
}

bool History::writeSnapshot(bool onlyCopy) {
    if (!localStorageReady_) return false;
    keepQueue();
    writer_.writeSnapshot(
        [contents = HistoryContents{guestHistory_, savedQueues_}] {
            return SnapshotRecord(contents);
        },
        onlyCopy);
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
    scrub_.stop();
    return persistHistory() && (waitForWrites() || (persistHistory() && waitForWrites()));
}
