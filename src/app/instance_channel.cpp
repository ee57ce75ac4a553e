#include "app/instance_channel.h"

#include "history/history.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int LongestRequest = 64;
constexpr int AnswerWait = 2000; // ms; the running Tavo may be busy for a moment

} // namespace

QString InstanceSocketPath() {
    // The runtime folder belongs to the user alone (Qt creates it 0700 when
    // the session did not), so no other user can reach the socket.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("tavo-") +
                                 StorageKey(LocalHistoryFolder()).left(16));
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
            read(socket);
        }
    });
}

bool InstanceChannel::claim() {
    const QString path = InstanceSocketPath();
    lock_ = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // A lock left by a Tavo that crashed is taken over; a live one is not.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) return false;
    // Holding the lock, a socket file still there is a crashed Tavo's (or,
    // in a folder that is this user's, one nobody else may put there).
    if (QFileInfo(path).exists() && QFileInfo(path).ownerId() != ::getuid())
        std::fprintf(stderr, "Tavo: replacing %s, which belongs to another user.\n",
                     qPrintable(path));
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(path);
    return true;
}

InstanceChannel::Answer InstanceChannel::ask(const QByteArray& request) {
    const QString path = InstanceSocketPath();
    // Only a socket of this user's is spoken to, whoever made the folder it is in.
    const QFileInfo socketFile(path);
    if (socketFile.exists() && socketFile.ownerId() != ::getuid()) return Answer::ForeignSocket;
    // A plain socket, without Qt's event machinery: a start that finds Tavo
    // running is done before it has built anything else.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path)) return Answer::NoneRunning;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Answer::NoneRunning;
    const auto done = [fd](Answer answer) {
        ::close(fd);
        return answer;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return done(Answer::NoneRunning);
    const QByteArray line = request + '\n';
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return done(Answer::NoneRunning);
    // The running Tavo closes the connection once it has the request.
    pollfd closed{fd, POLLIN, 0};
    char ignored[LongestRequest];
    while (::poll(&closed, 1, AnswerWait) > 0 && ::read(fd, ignored, sizeof ignored) > 0) {
    }
    return done(Answer::Taken);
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
