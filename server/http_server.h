#pragma once
// The service's HTTP listener on the open internet. Every connection is
// counted from the moment it is accepted (before a TLS handshake), so the
// process never runs out of descriptors: past the caps, the connection that
// has waited longest without a request is closed to make room, and when
// none waits, the newcomer gets a quick 503 instead of a hang.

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
    int connectionsPerPeer = 256; // from one address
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
    // Closes the connection that has waited longest for a request, from
    // peer when given; false when every one is busy.
    bool makeRoom(const std::optional<QHostAddress>& peer);
    QString clientOf(const HttpRequest& request, const QHostAddress& peer) const;

    HttpLimits limits_;
    HttpConnection::Handler handler_;
    std::optional<QSslConfiguration> tls_;
    QList<QHostAddress> proxies_;
    QList<HttpConnection*> connections_;
    QHash<QHostAddress, int> perPeer_;
    qint64 bodies_ = 0; // body bytes the connections hold
    Listener* listener_ = nullptr;
};
