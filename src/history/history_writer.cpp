#include "history/history_writer.h"

#include "history/binary_plist.h"
#include "history/clip.h"
#include "history/history_journal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The journal may grow to a quarter of the snapshot, and to this much at
// least: a snapshot of a few clips is not rewritten at every copy.
constexpr qint64 JournalFloor = qint64(8) << 20;

// Written pieces of this size are sent on to the disk while the rest is still
// being encoded, so that the closing fsync has little left to wait for.
constexpr off_t WritebackPiece = off_t(4) << 20;

bool writeAll(int fd, const char* p, qsizetype left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// A file for the new contents in the folder, open for writing and with no
// name yet: should Tavo be killed while writing it, nothing is left behind to
// take the room of a second history. Where the file system cannot make such
// a file, a private temporary one; its name is in `temporary` then.
int newUnnamedFile(const QByteArray& folder, QByteArray& temporary) {
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    temporary = folder + "/.History.plist.XXXXXX";
    return ::mkstemp(temporary.data()); // created 0600
}

// Gives the finished file a temporary name of its own beside the target, to
// be renamed over it.
bool nameFile(int fd, const QByteArray& folder, QByteArray& temporary) {
    if (!temporary.isEmpty()) return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = folder + "/.History.plist.XXXXXX";
        const QByteArray random = NewIdentifier().toLatin1();
        std::memcpy(name.data() + name.size() - 6, random.constData(), 6);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Replaces the file so that a crash at any moment leaves the old contents or
// the new, never a mix: a private file in the same folder, flushed to disk,
// then renamed over the old one. The contents are encoded straight into it,
// a piece at a time. The new file's size, or nullopt.
std::optional<qint64> replaceFile(const QString& path, const QVariantMap& contents) {
    const QString file = WrittenHistoryFile(path);
    const QByteArray target = QFile::encodeName(file);
    const QByteArray folder = QFile::encodeName(QFileInfo(file).path());
    QByteArray temporary;
    const int fd = newUnnamedFile(folder, temporary);
    if (fd < 0) return std::nullopt;
    off_t length = 0, sent = 0;
    const auto output = [&](const char* data, qsizetype size) {
        if (!writeAll(fd, data, size)) return false;
        length += off_t(size);
        if (length - sent >= WritebackPiece) {
            // Only a head start: any error shows in the fsync.
            ::sync_file_range(fd, sent, length - sent, SYNC_FILE_RANGE_WRITE);
            sent = length;
        }
        return true;
    };
    const bool written =
        EncodeBinaryPlist(contents, output) && ::fsync(fd) == 0 && nameFile(fd, folder, temporary);
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), target.constData()) != 0) {
        if (!temporary.isEmpty()) ::unlink(temporary.constData());
        return std::nullopt;
    }
    // The rename itself is only durable once the folder is flushed too.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    ::chmod(target.constData(), 0600);
    return qint64(length);
}

} // namespace

QString WrittenHistoryFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? info.symLinkTarget() : target;
}

HistoryWriter::HistoryWriter(QObject* parent) : QObject(parent), thread_([this] { run(); }) {}

HistoryWriter::~HistoryWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    closeJournal();
}

qint64 HistoryWriter::journalLimit(qint64 snapshotSize) {
    return std::max(JournalFloor, snapshotSize / 4);
}

void HistoryWriter::open(const HistoryOnDisk& disk) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    closeJournal();
    disk_ = disk;
    unwritten_.clear();
    snapshotOwed_ = snapshotAsked_ = false;
    lastWorked_ = true;
}

void HistoryWriter::append(const QByteArray& entry) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{entry, {}, {}, false});
    }
    wake_.notify_one();
}

void HistoryWriter::writeSnapshot(Contents contents, bool onlyCopy) {
    {
        std::lock_guard lock(mutex_);
        Job job{std::nullopt, std::move(contents), {}, onlyCopy};
        for (Job& queued : jobs_) {
            if (queued.entry) {
                job.covered.append(std::move(*queued.entry));
            } else {
                job.covered.append(std::move(queued.covered));
                job.onlyCopy = job.onlyCopy || queued.onlyCopy;
            }
        }
        jobs_.clear();
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool HistoryWriter::waitForWrites() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    return lastWorked_;
}

void HistoryWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return; // stopping, with nothing left to write
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        bool worked;
        if (job.entry) {
            unwritten_.push_back(std::move(*job.entry));
            worked = appendUnwritten();
        } else {
            worked = snapshot(job);
        }
        if (worked)
            emit succeeded();
        else
            emit failed();
        lock.lock();
        busy_ = false;
        lastWorked_ = worked;
        done_.notify_all();
    }
}

bool HistoryWriter::appendUnwritten() {
    if (snapshotOwed_) return false;
    if (unwritten_.empty()) return true;
    if (!readyJournal()) return false;
    while (!unwritten_.empty()) {
        const QByteArray& entry = unwritten_.front();
        const qint64 at = *disk_.journalLength;
        if (!writeAll(journal_, entry.constData(), entry.size()) || ::fdatasync(journal_) != 0) {
            // Whatever of it reached the file is cut off when the journal is
            // next opened, so the entry can go again where it should.
            closeJournal();
            return false;
        }
        disk_.journalLength = at + entry.size();
        unwritten_.pop_front();
        if (*disk_.journalLength > journalLimit(disk_.snapshotSize) && !snapshotAsked_) {
            snapshotAsked_ = true;
            emit snapshotWanted();
        }
    }
    return true;
}

bool HistoryWriter::roomForSnapshot() const {
    struct statvfs folder {};
    const QByteArray path =
        QFile::encodeName(QFileInfo(WrittenHistoryFile(disk_.historyFile)).path());
    if (::statvfs(path.constData(), &folder) != 0) return true; // the write will tell
    qint64 needed = disk_.snapshotSize + disk_.journalLength.value_or(0);
    for (const QByteArray& entry : unwritten_)
        needed += entry.size();
    return qint64(folder.f_bavail) * qint64(folder.f_frsize) > needed;
}

bool HistoryWriter::snapshot(Job& job) {
    std::optional<qint64> size;
    const QString name = NewIdentifier();
    if (roomForSnapshot()) {
        QVariantMap named = job.contents();
        named.insert(SnapshotNameKey, name);
        // A journal that names the snapshot before is known, at launch, to
        // hold nothing this one does not.
        named.insert(PreviousSnapshotKey, disk_.snapshot);
        size = replaceFile(disk_.historyFile, named);
        // The records made for the write are gone; what they took goes back
        // to the system rather than staying with the process until the next.
        ::malloc_trim(0);
    }
    if (!size) {
        // The disk still holds every change as long as the journal does.
        if (job.onlyCopy) snapshotOwed_ = true;
        for (QByteArray& entry : job.covered)
            unwritten_.push_back(std::move(entry));
        return appendUnwritten();
    }
    disk_.snapshot = name;
    disk_.snapshotSize = *size;
    disk_.keptUntilSnapshot = false;
    unwritten_.clear();
    snapshotOwed_ = snapshotAsked_ = false;
    // Should starting the journal again fail, it still names the snapshot
    // before: launch will know its entries are in this one.
    closeJournal();
    disk_.journalLength.reset();
    readyJournal();
    return true;
}

bool HistoryWriter::readyJournal() {
    if (journal_ >= 0) return true;
    if (!disk_.journalLength && !keepJournal()) return false;
    journal_ = ::open(QFile::encodeName(disk_.journalFile).constData(),
                      O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (journal_ < 0) return false;
    if (!disk_.journalLength) return restartJournal();
    // A torn last entry is cut off, or the next would follow it unread.
    if (::ftruncate(journal_, *disk_.journalLength) != 0) {
        closeJournal();
        return false;
    }
    return true;
}

bool HistoryWriter::restartJournal() {
    const QByteArray header = JournalHeader(disk_.snapshot);
    if (::ftruncate(journal_, 0) != 0 || !writeAll(journal_, header.constData(), header.size()) ||
        ::fdatasync(journal_) != 0) {
        closeJournal();
        return false;
    }
    disk_.journalLength = header.size();
    return true;
}

bool HistoryWriter::keepJournal() {
    if (disk_.keptJournal.isEmpty()) return true;
    if (disk_.keptUntilSnapshot) return false;
    if (::rename(QFile::encodeName(disk_.journalFile).constData(),
                 QFile::encodeName(disk_.keptJournal).constData()) != 0 &&
        errno != ENOENT)
        return false;
    disk_.keptJournal.clear();
    return true;
}

void HistoryWriter::closeJournal() {
    if (journal_ >= 0) ::close(journal_);
    journal_ = -1;
}
