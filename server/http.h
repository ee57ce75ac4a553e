#pragma once
// One HTTP request as the service reads it, and the answer it sends.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct HttpRequest {
    QByteArray method;                            // "GET" or "POST"
    QByteArray path;                              // without the query
    QByteArray query;                             // after "?", still encoded
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    // Who asked: the peer, or behind a trusted proxy the address it forwarded for.
    QString client;

    QByteArray header(const QByteArray& lowerCaseName) const {
        for (const auto& [name, value] : headers)
            if (name == lowerCaseName) return value;
        return {};
    }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray label;   // what the access log calls the request: never the client's own text
    QByteArray account; // the number of the account it acted for, for the log; empty for none
};

// A JSON answer with no headers of its own.
inline HttpResponse JsonResponse(int status, QByteArray body, QByteArray label = {}) {
    return {status, "application/json", {}, std::move(body), std::move(label), {}};
}

// A JSON answer that only tells, in the service's words, why nothing was done.
HttpResponse ErrorResponse(int status, const QString& text, QByteArray label = {});

// Whom an address counts as, for what one client may hold: an IPv4 address
// (also when written as IPv6) by itself, an IPv6 one by its /64, which one
// subscriber commonly has all of.
QString ClientKey(const QHostAddress& address);

// Bytes held for clients, within a bound in all and a share for each client,
// so that no one client takes all there is.
class ClientShares {
  public:
    ClientShares(qint64 total, qint64 perClient) : total_(total), perClient_(perClient) {}

    // false, and nothing taken, when that would pass the client's share or the total.
    bool take(const QString& client, qint64 bytes);
    // Takes them whatever the bounds: for what is small and must go out.
    void force(const QString& client, qint64 bytes);
    void give(const QString& client, qint64 bytes);
    // Whether the client or everybody holds all there is.
    bool exhausted(const QString& client) const;
    // Whether so many bytes could be held for one client at all.
    bool fits(qint64 bytes) const { return bytes <= total_ && bytes <= perClient_; }

  private:
    qint64 total_;
    qint64 perClient_;
    qint64 held_ = 0;
    QHash<QString, qint64> byClient_;
};

class HttpConnection;

// How a worker thread answers the connection a request came on, which lives
// on the thread that reads sockets and may close meanwhile. A long answer is
// streamed a part at a time: the connection asks for each part when the
// client has taken what came before and there is room for it, so a slow
// client holds no worker and little memory.
class HttpReply {
  public:
    // Makes a part of a streamed answer: called on the connection's thread, it
    // queues the work, which hands the part on with write(); false when the
    // work cannot be queued, which breaks the answer off.
    using Producer = std::function<bool()>;

    explicit HttpReply(HttpConnection* connection) : connection_(connection) {}

    // The whole answer at once.
    void send(HttpResponse response);
    // An answer of unknown length: its status and headers with its first part;
    // next makes the part after it. Answered 503 instead when there is no room
    // for the part.
    void begin(HttpResponse head, QByteArray part, Producer next);
    // A part next made. again makes the same part once more, for when there is
    // no room for it now; next makes the one after it, and without next this
    // part ends the answer.
    void write(QByteArray part, Producer again, Producer next);
    // Breaks a streamed answer off, so the client sees it failed rather than short.
    void abort();

    // For the connection's thread.
    void closed();

  private:
    // Runs f on the connection's thread, unless the connection has gone.
    template <typename F> void post(F f);

    std::mutex mutex_;
    HttpConnection* connection_;
};

inline constexpr qint64 LargestRequestBody = 16 * 1024 * 1024;
