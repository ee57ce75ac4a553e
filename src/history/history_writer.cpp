#include "history/history_writer.h"

#include "history/binary_plist.h"
#include "history/clip.h"
#include "history/history_journal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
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

// Replaces the file so that a crash at any moment leaves the old contents or
// the new, never a mix: a private temporary file in the same folder, flushed
// to disk, then renamed over the old one. The contents are encoded straight
// into it, a piece at a time. The new file's size, or nullopt.
std::optional<qint64> replaceFile(const QString& path, const QVariantMap& contents) {
    const QString file = WrittenHistoryFile(path);
    const QByteArray target = QFile::encodeName(file);
    QByteArray temporary = QFile::encodeName(QFileInfo(file).path()) + "/.History.plist.XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // created 0600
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
    const bool written = EncodeBinaryPlist(contents, output) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return std::nullopt;
    }
    // The rename itself is only durable once the folder is flushed too.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(file).path()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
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
    broken_ = snapshotAsked_ = false;
    lastWorked_ = true;
}

void HistoryWriter::append(const QByteArray& entry) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{entry, {}});
    }
    wake_.notify_one();
}

void HistoryWriter::writeSnapshot(Contents contents) {
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
        jobs_.push_back(Job{std::nullopt, std::move(contents)});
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
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        const bool worked = job.entry ? appendEntry(*job.entry) : snapshot(job.contents);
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

bool HistoryWriter::appendEntry(const QByteArray& entry) {
    if (broken_ || !readyJournal()) return false;
    const off_t at = ::lseek(journal_, 0, SEEK_END);
    if (at < 0 || !writeAll(journal_, entry.constData(), entry.size()) ||
        ::fdatasync(journal_) != 0) {
        // What may have reached the file is cut off again; either way no entry
        // goes after a gap, and the next snapshot holds what this one did.
        if (at >= 0) ::ftruncate(journal_, at);
        broken_ = true;
        return false;
    }
    if (at + entry.size() > journalLimit(disk_.snapshotSize) && !snapshotAsked_) {
        snapshotAsked_ = true;
        emit snapshotWanted();
    }
    return true;
}

bool HistoryWriter::snapshot(const Contents& contents) {
    const QString name = NewIdentifier();
    std::optional<qint64> size;
    {
        QVariantMap named = contents();
        named.insert(SnapshotNameKey, name);
        size = replaceFile(disk_.historyFile, named);
    }
    // The records made for the write are gone; what they took goes back to
    // the system rather than staying with the process until the next.
    ::malloc_trim(0);
    if (!size) return false;
    disk_.snapshot = name;
    disk_.snapshotSize = *size;
    disk_.journalLength.reset();
    snapshotAsked_ = broken_ = false;
    // Should starting the journal again fail, it still names the snapshot
    // before: launch will know its entries are in this one.
    restartJournal();
    return true;
}

bool HistoryWriter::readyJournal() {
    if (journal_ >= 0) return true;
    const QByteArray path =
        QFile::encodeName(JournalFileFor(WrittenHistoryFile(disk_.historyFile)));
    journal_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    if (journal_ < 0) return readyJournal();
    const QByteArray header = JournalHeader(disk_.snapshot);
    if (::ftruncate(journal_, 0) != 0 || ::lseek(journal_, 0, SEEK_SET) != 0 ||
        !writeAll(journal_, header.constData(), header.size()) || ::fdatasync(journal_) != 0) {
        closeJournal();
        return false;
    }
    disk_.journalLength = header.size();
    return true;
}

void HistoryWriter::closeJournal() {
    if (journal_ >= 0) ::close(journal_);
    journal_ = -1;
}
