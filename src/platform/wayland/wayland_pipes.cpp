#include "platform/wayland/wayland_pipes.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Waits until fd is ready for events; false when the time ran out or the
// read is no longer wanted.
bool waitReady(int fd, short events, const QDeadlineTimer& deadline,
               const std::function<bool()>& stillWanted) {
    for (;;) {
        if (stillWanted && !stillWanted()) return false;
        if (deadline.hasExpired()) return false;
        pollfd ready{fd, events, 0};
        // In short turns, so that a copy replaced meanwhile stops the wait soon.
        const int turn = int(std::min<qint64>(deadline.remainingTime(), 50));
        const int result = ::poll(&ready, 1, turn);
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
}

} // namespace

bool MakeReadPipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return true;
}

FormatAnswer ReadPipe(int fd, qsizetype limit, const std::function<bool()>& stillWanted) {
    QByteArray bytes;
    char part[64 * 1024];
    for (;;) {
        if (!waitReady(fd, POLLIN, QDeadlineTimer(AnswerTimeoutMs), stillWanted))
            return {std::nullopt, true, false};
        const ssize_t got = ::read(fd, part, sizeof part);
        if (got == 0) return {bytes, false, false}; // the owner wrote it all
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return {std::nullopt, true, false}; // a part is missing
        }
        if (bytes.size() + got > limit) return {std::nullopt, false, true};
        bytes.append(part, got);
    }
}

void WritePipe(int fd, const QByteArray& bytes) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A program that closes its end before it has read everything would
    // otherwise end Tavo with SIGPIPE: the signal is held on this thread
    // while it writes, and taken back if the write brought one.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool broken = false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        if (!waitReady(fd, POLLOUT, QDeadlineTimer(AnswerTimeoutMs), {})) break;
        const ssize_t put =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put > 0) {
            written += put;
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            broken = errno == EPIPE;
            break;
        }
    }
    if (broken) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(fd);
}
