#include "app/instance_channel.h"

#include "app/instance_request.h"

#include <QFileInfo>
#include <QLocalSocket>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int LongestRequest = 64;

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
    return true;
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
