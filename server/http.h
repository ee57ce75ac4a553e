#pragma once
// One HTTP request as the service reads it, and the answer it sends.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <condition_variable>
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
    QByteArray label; // what the access log calls the request: never the client's own text
};

// A JSON answer with no headers of its own.
inline HttpResponse JsonResponse(int status, QByteArray body, QByteArray label = {}) {
    return {status, "application/json", {}, std::move(body), std::move(label)};
}

// A JSON answer that only tells, in the service's words, why nothing was done.
HttpResponse ErrorResponse(int status, const QString& text, QByteArray label = {});

class HttpConnection;

// How a worker thread answers the connection a request came on, which lives
// on the thread that reads sockets and may close meanwhile. A long answer is
// streamed: write() waits while the client is slow to read, so what is
// buffered stays small whatever the answer's size.
class HttpReply {
  public:
    explicit HttpReply(HttpConnection* connection) : connection_(connection) {}

    // The whole answer at once.
    void send(HttpResponse response);
    // An answer of unknown length: the status and headers, then parts, then the end.
    // Each false once the connection is gone: the worker can stop.
    bool begin(HttpResponse head);
    bool write(const QByteArray& part);
    void end();
    // Breaks a streamed answer off, so the client sees it failed rather than short.
    void abort();

    // For the connection's thread.
    void written(qint64 bytes);
    void closed();

  private:
    // Runs f on the connection's thread, unless the connection has gone.
    template <typename F> bool post(F f);

    std::mutex mutex_;
    std::condition_variable drained_;
    HttpConnection* connection_;
    qint64 unwritten_ = 0;
};

inline constexpr qint64 LargestRequestBody = 16 * 1024 * 1024;
