#include "app/instance_channel.h"

#include "app/instance_request.h"
#include "history/history_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LongestRequest = 64;

// Takes the lock on a file in the history folder, made for the owner alone:
// the descriptor that holds it, -1 when another process holds it. A record
// lock is released with the process however it ends, and on a shared home
// it is kept by the file server's lock manager. Where locks cannot be taken
// at all (a file system without them), Tavo runs as it did without.
int lockHistoryFolder(bool& heldElsewhere) {
    const QString folder = LocalHistoryFolder();
    QDir().mkpath(QFileInfo(folder).path());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/History.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // A lock of the open file, not the process: closing another descriptor
    // of the same file elsewhere in Tavo cannot drop it.
    int taken = ::fcntl(fd, F_OFD_SETLK, &whole);
    if (taken != 0 && errno == EINVAL) taken = ::fcntl(fd, F_SETLK, &whole);
    if (taken == 0) return fd;
    heldElsewhere = errno == EAGAIN || errno == EACCES;
    ::close(fd);
    return -1;
}

} // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
            read(socket);
        }
    });
}

InstanceChannel::~InstanceChannel() {
    if (folderLock_ >= 0) ::close(folderLock_);
}

InstanceChannel::Claim InstanceChannel::claim() {
    const QString path = InstanceSocketPath();
    lock_ = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // A lock left by a Tavo that crashed is taken over; a live one is not.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) return Claim::RunningHere;
    bool heldElsewhere = false;
    folderLock_ = lockHistoryFolder(heldElsewhere);
    if (heldElsewhere) {
        lock_.reset();
        return Claim::RunningElsewhere;
    }
    // Holding the lock, a socket file still there is a crashed Tavo's (or,
    // in a folder that is this user's, one nobody else may put there).
    if (QFileInfo(path).exists() && QFileInfo(path).ownerId() != ::getuid())
        std::fprintf(stderr, "Tavo: replacing %s, which belongs to another user.\n",
                     qPrintable(path));
    QLocalServer::removeServer(path);
    return Claim::Claimed;
}

void InstanceChannel::listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(InstanceSocketPath());
}

void InstanceChannel::read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // Nobody has a reason to send more than one short line.
        if (socket->bytesAvailable() > LongestRequest) socket->abort();
        return;
    }
    const QByteArray word = socket->readLine(LongestRequest).trimmed();
    socket->disconnectFromServer();
    emit requested(word);
}
