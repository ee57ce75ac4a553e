#pragma once
// One client connection: reads requests within bounds of size and time,
// hands each whole one on, writes the answer, and keeps the connection for
// the next request for a while. Lives on the thread that reads sockets.

#include "http.h"

#include <QElapsedTimer>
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
    // Bodies until they are answered, of every connection together and of
    // one client's: four of the largest.
    qint64 largestBodies = 512 * 1024 * 1024;
    qint64 largestBodiesPerClient = 4 * LargestRequestBody;
    // Answers the system has not taken yet, the same; one client's share
    // holds a part with a clip of the largest body in it, several times over.
    qint64 largestAnswers = 512 * 1024 * 1024;
    qint64 largestAnswersPerClient = 4 * LargestRequestBody;
};

class HttpConnection;

// What the connections of one server hold together.
struct HttpBudgets {
    explicit HttpBudgets(const HttpBounds& bounds)
        : bodies(bounds.largestBodies, bounds.largestBodiesPerClient),
          answers(bounds.largestAnswers, bounds.largestAnswersPerClient) {}

    ClientShares bodies;
    ClientShares answers;
    // Connections whose answer's next part waits for room in answers, in the
    // order they began to wait.
    QList<HttpConnection*> waiting;
};

class HttpConnection : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(HttpRequest, std::shared_ptr<HttpReply>)>;
    // Takes the socket over. handler gets each whole request. What the
    // connection holds of bodies and answers counts in budgets.
    HttpConnection(QTcpSocket* socket, const HttpBounds& bounds, HttpBudgets* budgets,
                   Handler handler, std::function<QString(const HttpRequest&)> clientOf);
    ~HttpConnection() override;

    // The peer as ClientKey counts it.
    const QString& peerKey() const { return peerKey_; }
    // Whether no request is being answered: a connection the server may
    // close to make room for another, waiting for a request or part-way
    // through one's head or body, which it would have to wait for.
    bool evictable() const { return state_ == State::Head || state_ == State::Body; }
    qint64 waitingSince() const { return since_.elapsed(); }
    // Answers at once and closes, without reading anything.
    void refuse(int status, const QByteArray& error);
    void close();
    // Asks for the streamed answer's next part, once the client has taken
    // most of what went before and there is room for it; else it waits, and
    // is asked again when room comes free.
    void askForPart();

    // From HttpReply, on this thread.
    void sendResponse(const HttpResponse& response);
    void beginResponse(const HttpResponse& head, const QByteArray& part,
                       const HttpReply::Producer& next);
    void writePart(const QByteArray& part, const HttpReply::Producer& again,
                   const HttpReply::Producer& next);

  signals:
    void finished(HttpConnection* connection);
    // One answer went out: for the access log.
    void answered(const HttpRequest& request, const HttpResponse& response, double milliseconds);
    // Room for answers came free while some connection waits for it.
    void roomFreed();

  private:
    enum class State { Head, Body, Handling, Writing, Closing };

    void read();
    // The system took so many bytes of what was written.
    void sent(qint64 bytes);
    // What the system has not yet taken.
    qint64 unwritten() const;
    bool readHead();
    bool readBody();
    // false when the chunked body is broken or too large (answered then).
    std::optional<bool> readChunked();
    void dispatch();
    void failRequest(int status, const QByteArray& error);
    // The head of an answer, with how its body is framed; the connection is writing from now on.
    QByteArray startAnswer(const HttpResponse& response, const QByteArray& framing);
    // A part of a streamed answer as it goes on the wire.
    QByteArray framed(const QByteArray& part) const;
    void arm(qint64 milliseconds);
    // Bodies and streamed answers must keep moving: the deadline starts a
    // grace away, and each move pushes it on, never more than most from now.
    void startPace(qint64 grace);
    void pace(qint64 moved, qint64 most);
    // Counts what the body has grown by; false (answered) when it would pass
    // the client's share of bodies or all there is.
    bool holdBody();
    void releaseBody();
    // Counts bytes of an answer about to be written, what was set aside for
    // them first; false, holding nothing, when there is no room for them,
    // unless they must go.
    bool holdAnswer(qint64 bytes, bool mustGo);
    // Counts what this connection holds under the client it now answers.
    void countAs(const QString& client);
    void responseDone();
    // After the last answer: no more writing, while what still comes is dropped.
    void stopWriting();
    // A client may close its side of the connection once it has sent its
    // request, but Qt closes the whole socket as soon as it reads that end:
    // while a request is answered and its answer goes out, the socket is
    // not read at all.
    void holdReading();
    void resumeReading();

    QTcpSocket* socket_;
    HttpBounds bounds_;
    Handler handler_;
    std::function<QString(const HttpRequest&)> clientOf_;
    QString peerKey_;
    QTimer deadline_;
    QElapsedTimer since_;     // of the state, for the order of eviction
    QElapsedTimer started_;   // of the request's body, and of its handling
    QElapsedTimer paceClock_; // of a body or a streamed answer
    double due_ = 0;          // when it must have moved on, on paceClock_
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
    bool holding_ = false;       // reading is held
    bool stopper_ = false;       // by a byte of its own in Qt's buffer
    bool chunkedAnswers_ = true; // HTTP/1.1
    HttpBudgets* budgets_;
    QString client_;  // what is held counts under this client
    qint64 held_ = 0; // of bodies
    qint64 dropped_ = 0;
    HttpResponse answer_; // its head, for the access log
    std::shared_ptr<HttpReply> reply_;
    // Of answers: what the system has not yet taken, and what is set aside
    // for the streamed answer's part being made.
    qint64 unsent_ = 0;
    qint64 setAside_ = 0;
    HttpReply::Producer next_; // makes the next part, when asked
    qint64 partRoom_ = 0;      // what the next part is thought to need
    bool making_ = false;
};
