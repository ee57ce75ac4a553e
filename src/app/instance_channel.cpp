#include "app/instance_channel.h"

#include "history/history.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cstdio>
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
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(AnswerWait)) return Answer::NoneRunning;
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(AnswerWait)) return Answer::NoneRunning;
    // The running Tavo closes the connection once it has the request.
    socket.waitForDisconnected(AnswerWait);
    return Answer::Taken;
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
