#include "history/history_writer.h"

#include "history/binary_plist.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
// into it, a piece at a time.
bool replaceFile(const QString& path, BinaryPlistEncoder& encoder, const QVariantMap& contents) {
    const QString file = WrittenHistoryFile(path);
    const QByteArray target = QFile::encodeName(file);
    QByteArray temporary = QFile::encodeName(QFileInfo(file).path()) + "/.History.plist.XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // created 0600
    if (fd < 0) return false;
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
    const bool written = encoder.encode(contents, output) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself is only durable once the folder is flushed too.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(file).path()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    ::chmod(target.constData(), 0600);
    return true;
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
}

void HistoryWriter::write(const QString& path, Contents contents) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = Job{path, std::move(contents)};
    }
    wake_.notify_one();
}

bool HistoryWriter::waitForWrites() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !waiting_ && !busy_; });
    return lastWorked_;
}

void HistoryWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return waiting_ || stopping_; });
        if (!waiting_) return; // stopping, with nothing left to write
        const Job job = *std::exchange(waiting_, std::nullopt);
        busy_ = true;
        lock.unlock();
        bool worked = false;
        {
            BinaryPlistEncoder encoder;
            worked = replaceFile(job.path, encoder, job.contents());
        }
        // The records made for the write are gone; what they took goes back
        // to the system rather than staying with the process until the next.
        ::malloc_trim(0);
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
