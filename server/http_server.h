#pragma once
// The service's HTTP listener on the open internet. Every connection is
// counted from the moment it is accepted (before a TLS handshake), so the
// process never runs out of descriptors: past the caps, the connection that
// has waited longest without a request being answered is closed to make
// room, and when every one is being answered, the newcomer gets a quick 503
// instead of a hang.

#include "http_connection.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

struct HttpLimits {
    HttpBounds bounds;
    int connections = 0;          // in all; 0: what the descriptor limit allows
    int connectionsPerPeer = 256; // from one address, IPv6 ones by their /64
};

class HttpServer : public QObject {
    Q_OBJECT
  public:
    HttpServer(HttpLimits limits, HttpConnection::Handler handler, QObject* parent = nullptr);
    ~HttpServer() override;

    void useTls(const QSslConfiguration& configuration) { tls_ = configuration; }
    // The client address of requests from these peers is the one they forward.
    void trustProxies(const QList<QHostAddress>& proxies) { proxies_ = proxies; }
    // The port (a free one for 0), or nullopt when it cannot listen.
    std::optional<quint16> listen(const QHostAddress& address, quint16 port);
    int connections() const { return int(connections_.size()); }
    int connectionLimit() const { return limits_.connections; }

  signals:
    void answered(const HttpRequest& request, const HttpResponse& response, double milliseconds);

  private:
    class Listener;
    void adopt(qintptr descriptor);
    // Closes the connection that has waited longest for a request, or been
    // longest in one's head or body, from the client peer when given; false
    // when every one is being answered.
    bool makeRoom(const std::optional<QString>& peer);
    QString clientOf(const HttpRequest& request, const QHostAddress& peer) const;
    // Lets the connections that wait for room for answers ask again, once
    // the connections at hand are done.
    void resumeWaiting();

    HttpLimits limits_;
    HttpConnection::Handler handler_;
    std::optional<QSslConfiguration> tls_;
    QList<QHostAddress> proxies_;
    QList<HttpConnection*> connections_;
    QHash<QString, int> perPeer_; // by ClientKey
    HttpBudgets budgets_;
    bool resuming_ = false;
    Listener* listener_ = nullptr;
};
