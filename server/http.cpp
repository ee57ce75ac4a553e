#include "http.h"

#include "http_connection.h"

#include "history/wire_keys.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QString ClientKey(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4) return QHostAddress(ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return address.toString();
    Q_IPV6ADDR network = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        network[i] = 0;
    return QHostAddress(network).toString() + QStringLiteral("/64");
}

bool ClientShares::take(const QString& client, qint64 bytes) {
    if (bytes <= 0) return true;
    qint64& own = byClient_[client];
    if (held_ + bytes > total_ || own + bytes > perClient_) {
        if (own == 0) byClient_.remove(client);
        return false;
    }
    own += bytes;
    held_ += bytes;
    return true;
}

void ClientShares::force(const QString& client, qint64 bytes) {
    if (bytes <= 0) return;
    byClient_[client] += bytes;
    held_ += bytes;
}

void ClientShares::give(const QString& client, qint64 bytes) {
    if (bytes <= 0) return;
    const auto own = byClient_.find(client);
    if (own == byClient_.end()) return;
    const qint64 given = std::min(bytes, *own);
    held_ -= given;
    // Clients come and go by the million: one that holds nothing takes no entry.
    if ((*own -= given) == 0) byClient_.erase(own);
}

bool ClientShares::exhausted(const QString& client) const {
    return held_ >= total_ || byClient_.value(client) >= perClient_;
}

HttpResponse ErrorResponse(int status, const QString& text, QByteArray label) {
    return JsonResponse(
        status, QJsonDocument(QJsonObject{{Key::Error, text}}).toJson(QJsonDocument::Compact),
        std::move(label));
}

// HttpReply: the worker's side. The mutex keeps the connection alive while
// a call is posted to it; once posted, Qt drops the call if it closes.

template <typename F> void HttpReply::post(F f) {
    std::lock_guard lock(mutex_);
    if (!connection_) return;
    QMetaObject::invokeMethod(
        connection_, [connection = connection_, f = std::move(f)] { f(connection); },
        Qt::QueuedConnection);
}

void HttpReply::send(HttpResponse response) {
    post([response = std::move(response)](HttpConnection* c) { c->sendResponse(response); });
}

void HttpReply::begin(HttpResponse head, QByteArray part, Producer next) {
    post([head = std::move(head), part = std::move(part),
          next = std::move(next)](HttpConnection* c) { c->beginResponse(head, part, next); });
}

void HttpReply::write(QByteArray part, Producer again, Producer next) {
    post([part = std::move(part), again = std::move(again),
          next = std::move(next)](HttpConnection* c) { c->writePart(part, again, next); });
}

void HttpReply::abort() {
    post([](HttpConnection* c) { c->close(); });
}

void HttpReply::closed() {
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
}
