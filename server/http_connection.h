#pragma once
// One client connection: reads requests within bounds of size and time,
// hands each whole one on, writes the answer, and keeps the connection for
// the next request for a while. Lives on the thread that reads sockets.

#include "http.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The bounds of a connection, in bytes and milliseconds.
struct HttpBounds {
    qint64 largestHead = 16 * 1024;
    qint64 largestBody = LargestRequestBody;
    int headTime = 10000; // from the first byte of a request, or from connecting
    // A body, and an answer that is streamed, must move at this much time plus...
    int paceGrace = 10000;
    qint64 paceRate = 16 * 1024; // ...a second for every so many bytes
    int idleTime = 60000;        // between requests on a kept connection
    int writeStall = 30000;      // an answer the client does not read for this long
    int lingerTime = 5000;       // what a client still sends after a last answer is dropped
    qint64 largestBodies = 512 * 1024 * 1024; // of every connection together, until answered
};

class HttpConnection : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(HttpRequest, std::shared_ptr<HttpReply>)>;
    // Takes the socket over. handler gets each whole request.
    // bodies counts the body bytes every connection holds, against the bounds.
    HttpConnection(QTcpSocket* socket, const HttpBounds& bounds, qint64* bodies, Handler handler,
                   std::function<QString(const HttpRequest&)> clientOf);
    ~HttpConnection() override;

    QHostAddress peer() const { return peer_; }
    // Whether nothing of a request is under way: a connection the server may
    // close to make room for another.
    bool waitingForRequest() const { return state_ == State::Head; }
    qint64 waitingSince() const { return since_.elapsed(); }
    // Answers at once and closes, without reading anything.
    void refuse(int status, const QByteArray& error);
    void close();

    // From HttpReply, on this thread.
    void sendResponse(const HttpResponse& response);
    void beginResponse(const HttpResponse& head);
    void writePart(const QByteArray& part);
    void endResponse();

  signals:
    void finished(HttpConnection* connection);
    // One answer went out: for the access log.
    void answered(const HttpRequest& request, const HttpResponse& response, double milliseconds);

  private:
    enum class State { Head, Body, Handling, Writing, Closing };

    void read();
    bool readHead();
    bool readBody();
    // false when the chunked body is broken or too large (answered then).
    std::optional<bool> readChunked();
    void dispatch();
    void failRequest(int status, const QByteArray& error);
    // The head of an answer, with how its body is framed; the connection is writing from now on.
    QByteArray startAnswer(const HttpResponse& response, const QByteArray& framing);
    void arm(qint64 milliseconds);
    // The deadline for the rest of a body.
    void armPaced(const QElapsedTimer& since, qint64 moved, qint64 stillest);
    void armBody();
    // Counts what the body has grown by; false (answered) when all bodies
    // together would be more than the bounds allow.
    bool holdBody();
    void releaseBody();
    void responseDone();
    // After the last answer: no more writing, while what still comes is dropped.
    void stopWriting();

    QTcpSocket* socket_;
    HttpBounds bounds_;
    Handler handler_;
    std::function<QString(const HttpRequest&)> clientOf_;
    QHostAddress peer_;
    QTimer deadline_;
    QElapsedTimer since_;     // of the state, for the order of eviction
    QElapsedTimer started_;   // of the request's body, and of its handling
    QElapsedTimer streaming_; // of a streamed answer
    qint64 streamed_ = 0;     // bytes of it the client has taken
    State state_ = State::Head;
    QByteArray buffer_;
    HttpRequest request_;
    qint64 bodyLength_ = -1; // -1: chunked
    qint64 chunkLeft_ = 0;   // of the chunk being read; -1: its size line next
    bool chunkedDone_ = false;
    bool keepAlive_ = true;
    bool idle_ = false; // kept after an answer, waiting for the next request
    bool closed_ = false;
    bool halfClosed_ = false;
    bool chunkedAnswers_ = true; // HTTP/1.1
    qint64* bodies_;
    qint64 held_ = 0;
    qint64 dropped_ = 0;
    HttpResponse answer_; // its head, for the access log
    std::shared_ptr<HttpReply> reply_;
};
