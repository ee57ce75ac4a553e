#include "http_server.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

namespace {

// Descriptors kept for the database, the mail, logs and the listener itself.
constexpr int ReservedDescriptors = 64;

int descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

} // namespace

// Accepts sockets itself, so that a TLS connection is counted before its
// handshake rather than after it.
class HttpServer::Listener : public QTcpServer {
  public:
    explicit Listener(HttpServer* server) : QTcpServer(server), server_(server) {}

  protected:
    void incomingConnection(qintptr descriptor) override { server_->adopt(descriptor); }

  private:
    HttpServer* server_;
};

HttpServer::~HttpServer() {
    // Workers still making an answer find its connection gone.
    for (HttpConnection* connection : std::as_const(connections_)) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
}

HttpServer::HttpServer(HttpLimits limits, HttpConnection::Handler handler, QObject* parent)
    : QObject(parent), limits_(limits), handler_(std::move(handler)), budgets_(limits.bounds) {
    if (limits_.connections <= 0)
        limits_.connections = std::max(16, descriptorLimit() - ReservedDescriptors);
}

std::optional<quint16> HttpServer::listen(const QHostAddress& address, quint16 port) {
    listener_ = new Listener(this);
    // Thousands of clients connect anew for every request: a short queue of
    // waiting connections would turn them away whenever one answer is slow.
    listener_->setListenBacklogSize(1024);
    // Out of descriptors all the same (the database or a log took the last
    // ones), Qt stops accepting: start again shortly rather than never.
    connect(listener_, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, listener_, [this] { listener_->resumeAccepting(); });
    });
    if (!listener_->listen(address, port)) {
        delete listener_;
        listener_ = nullptr;
        return std::nullopt;
    }
    return listener_->serverPort();
}

void HttpServer::adopt(qintptr descriptor) {
    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* secure = new QSslSocket;
        secure->setSslConfiguration(*tls_);
        socket = secure;
    } else {
        socket = new QTcpSocket;
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (tls_) static_cast<QSslSocket*>(socket)->startServerEncryption();
    const QHostAddress peer = socket->peerAddress();
    const QString key = ClientKey(peer);

    const bool roomForPeer = perPeer_.value(key) < limits_.connectionsPerPeer || makeRoom(key);
    const bool room =
        roomForPeer && (connections_.size() < limits_.connections || makeRoom(std::nullopt));
    auto* connection = new HttpConnection(
        socket, limits_.bounds, &budgets_, room ? handler_ : HttpConnection::Handler(),
        [this, peer](const HttpRequest& request) { return clientOf(request, peer); });
    connections_.append(connection);
    ++perPeer_[key];
    connect(connection, &HttpConnection::answered, this, &HttpServer::answered);
    connect(connection, &HttpConnection::roomFreed, this, &HttpServer::resumeWaiting);
    connect(connection, &HttpConnection::finished, this, [this, key](HttpConnection* finished) {
        connections_.removeOne(finished);
        if (--perPeer_[key] <= 0) perPeer_.remove(key);
        finished->deleteLater();
    });
    if (!room) connection->refuse(503, "Tavo’s server is busy. Try again later.");
}

void HttpServer::resumeWaiting() {
    if (resuming_) return;
    resuming_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            resuming_ = false;
            // In the order they began to wait; one there is still no room for waits again.
            const QList<HttpConnection*> waiting = std::exchange(budgets_.waiting, {});
            for (HttpConnection* connection : waiting)
                connection->askForPart();
        },
        Qt::QueuedConnection);
}

bool HttpServer::makeRoom(const std::optional<QString>& peer) {
    HttpConnection* oldest = nullptr;
    for (HttpConnection* connection : std::as_const(connections_))
        if (connection->evictable() && (!peer || connection->peerKey() == *peer) &&
            (!oldest || connection->waitingSince() > oldest->waitingSince()))
            oldest = connection;
    if (!oldest) return false;
    oldest->close();
    return true;
}

QString HttpServer::clientOf(const HttpRequest& request, const QHostAddress& peer) const {
    if (!proxies_.contains(peer)) return peer.toString();
    // The last address a trusted proxy added is the client; earlier ones are
    // the client's own word and may be anything. A proxy may add a header
    // line of its own: all lines count, in order.
    QByteArray forwarded;
    for (const auto& [name, value] : request.headers)
        if (name == "x-forwarded-for") forwarded += (forwarded.isEmpty() ? "" : ",") + value;
    QHostAddress client = peer;
    const QList<QByteArray> hops = forwarded.split(',');
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        const QHostAddress address(QString::fromLatin1(hop->trimmed()));
        if (address.isNull()) break;
        client = address;
        if (!proxies_.contains(address)) break;
    }
    return client.toString();
}
