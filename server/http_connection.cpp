#include "http_connection.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/socket.h>

namespace {

constexpr qint64 ChunkSizeLine = -1; // chunkLeft_: a chunk's size line comes next
constexpr qint64 ChunkEnd = -3;      // the line break after a chunk's data
constexpr qint64 Trailer = -2;       // the trailer lines after the last chunk
constexpr int LongestChunkLine = 1024;
// What a client may leave of answers unread before its next requests wait,
// or before the next part of a streamed one is made: that part is made while
// the system sends this, so a client that reads quickly never waits for one.
constexpr qint64 UnreadAnswers = 64 * 1024;

// What Qt reads ahead of the connection.
constexpr qint64 ReadBuffer = 64 * 1024;
// Answers this small (errors, sign-ins) go out whether there is room or not:
// a connection holds at most one of them unread while there is none.
constexpr qint64 SmallAnswer = 16 * 1024;
const char* const BusyText = "Tavo’s server is busy. Try again later.";

QByteArray lengthHeader(const QByteArray& body) {
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
}

QByteArray reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// HttpConnection

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpBounds& bounds, HttpBudgets* budgets,
                               Handler handler, std::function<QString(const HttpRequest&)> clientOf)
    : socket_(socket), bounds_(bounds), handler_(std::move(handler)),
      clientOf_(std::move(clientOf)), peerKey_(ClientKey(socket->peerAddress())), budgets_(budgets),
      client_(peerKey_) {
    socket_->setParent(this);
    // What the client sends while its request is answered waits in the
    // system's buffers, not in ours.
    socket_->setReadBufferSize(ReadBuffer);
    // An answer's last part goes out at once, not after the client's delayed
    // acknowledgement of the one before.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // A request that stalls, an idle connection, or an answer nobody reads.
        if (state_ == State::Head && !buffer_.isEmpty())
            failRequest(408, "The request took too long.");
        else
            close();
    });
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::read);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::close);
    connect(socket_, &QTcpSocket::errorOccurred, this, &HttpConnection::close);
    // Over HTTPS, what is written is encrypted at once and waits for the
    // system in another buffer: only what leaves that one is sent.
    if (auto* secure = qobject_cast<QSslSocket*>(socket_))
        connect(secure, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::sent);
    else
        connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::sent);
    since_.start();
    arm(bounds_.headTime);
    // Read once the server has decided whether to take the connection at all.
    QMetaObject::invokeMethod(this, &HttpConnection::read, Qt::QueuedConnection);
}

void HttpConnection::sent(qint64 bytes) {
    const qint64 taken = std::min(bytes, unsent_);
    unsent_ -= taken;
    budgets_->answers.give(client_, taken);
    if (taken > 0 && !budgets_->waiting.isEmpty()) emit roomFreed();
    if (state_ == State::Writing) {
        pace(bytes, bounds_.writeStall);
        askForPart();
    }
    // The last answer is out: the next request's clock starts.
    if (state_ == State::Head && unwritten() == 0) arm(idle_ ? bounds_.idleTime : bounds_.headTime);
    if (state_ == State::Head && socket_->bytesAvailable() > 0) read();
    if (state_ == State::Closing && unwritten() == 0) stopWriting();
}

qint64 HttpConnection::unwritten() const {
    const auto* secure = qobject_cast<const QSslSocket*>(socket_);
    return socket_->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
}

HttpConnection::~HttpConnection() {
    if (reply_) reply_->closed();
    // One that closed may outlive its server, and is waiting no more.
    if (!closed_) budgets_->waiting.removeOne(this);
}

void HttpConnection::arm(qint64 milliseconds) {
    // A deadline already past fires at once: Qt ignores a negative interval,
    // which would leave the connection without any.
    deadline_.start(int(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max())));
}

void HttpConnection::close() {
    if (closed_) return;
    closed_ = true;
    state_ = State::Closing;
    deadline_.stop();
    releaseBody();
    if (reply_) reply_->closed();
    budgets_->waiting.removeOne(this);
    next_ = {};
    socket_->abort();
    budgets_->answers.give(client_, unsent_ + setAside_);
    if (unsent_ + setAside_ > 0 && !budgets_->waiting.isEmpty()) emit roomFreed();
    unsent_ = setAside_ = 0;
    emit finished(this);
}

void HttpConnection::refuse(int status, const QByteArray& error) {
    // Nothing of the newcomer is read or waited for: its descriptor is
    // needed back at once.
    keepAlive_ = false;
    halfClosed_ = true;
    failRequest(status, error);
    socket_->disconnectFromHost();
    arm(1000);
}

void HttpConnection::stopWriting() {
    if (halfClosed_ || closed_) return;
    halfClosed_ = true;
    resumeReading();
    arm(bounds_.lingerTime);
    // A client may still be sending the body that was refused: it reads the
    // answer only if the connection is not torn down under it, so the rest
    // is read and dropped for a moment before closing.
    if (qobject_cast<QSslSocket*>(socket_))
        socket_->disconnectFromHost();
    else
        ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
}

void HttpConnection::holdReading() {
    // Over TLS the end of the stream comes with its own message, after
    // which nothing can be sent anyway.
    if (holding_ || qobject_cast<QSslSocket*>(socket_)) return;
    holding_ = true;
    // Qt reads on by itself until its buffer holds as much as it may: a
    // buffer of one byte that holds one stops it. The byte is none of the
    // client's when it has sent nothing more.
    if (socket_->bytesAvailable() == 0) {
        socket_->ungetChar('\0');
        stopper_ = true;
    }
    socket_->setReadBufferSize(1);
}

void HttpConnection::resumeReading() {
    if (!std::exchange(holding_, false)) return;
    if (std::exchange(stopper_, false)) socket_->getChar(nullptr);
    socket_->setReadBufferSize(ReadBuffer);
}

void HttpConnection::read() {
    // A read queued before the connection closed finds no socket to read.
    if (closed_) return;
    if (state_ == State::Closing) {
        if (holding_) return; // until the last answer is out
        dropped_ += socket_->readAll().size();
        if (dropped_ > bounds_.largestBody * 4) close();
        return;
    }
    if (state_ == State::Handling || state_ == State::Writing) return;
    // A client that sends requests without reading the answers waits for
    // them, and at once while there is no room for more.
    if (unsent_ > UnreadAnswers || (unsent_ > 0 && budgets_->answers.exhausted(client_))) return;
    // What comes next may be the end of the stream, on which Qt closes the
    // socket with its answers unsent: it is read once they are out.
    if (unwritten() == 0) resumeReading();
    if (!holding_) buffer_ += socket_->readAll();
    if (idle_ && !buffer_.isEmpty()) {
        // The first byte of the next request on a kept connection: its head has its time.
        idle_ = false;
        arm(bounds_.headTime);
    }
    if (state_ == State::Head && !readHead()) return;
    if (state_ == State::Body && !readBody()) return;
}

bool HttpConnection::readHead() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > bounds_.largestHead)
            failRequest(431, "The request's head is too large.");
        return false;
    }
    if (end > bounds_.largestHead) {
        failRequest(431, "The request's head is too large.");
        return false;
    }
    // A NUL ends a header early for some readers and not for others.
    if (buffer_.left(end).contains('\0')) {
        keepAlive_ = false;
        failRequest(400, "The request's head holds a NUL byte.");
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    buffer_.remove(0, end + 4);
    // Every line ends in CR LF, and a CR nowhere else: a proxy in front may
    // split lines differently, and the two would disagree on the request.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].count('\r') != (i + 1 < lines.size() ? 1 : 0) ||
            (i + 1 < lines.size() && !lines[i].endsWith('\r'))) {
            keepAlive_ = false;
            failRequest(400, "A line of the request is broken.");
            return false;
        }
    request_ = HttpRequest();
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
        keepAlive_ = false;
        failRequest(400, "This is not an HTTP request.");
        return false;
    }
    request_.method = words[0];
    const QByteArray target = words[1];
    const qsizetype question = target.indexOf('?');
    request_.path = question < 0 ? target : target.left(question);
    request_.query = question < 0 ? QByteArray() : target.mid(question + 1);
    keepAlive_ = words[2] == "HTTP/1.1";
    chunkedAnswers_ = keepAlive_;
    QByteArray length;
    bool hasLength = false;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray raw = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        // No folded lines, and no space in a name ("Content-Length :").
        const bool folded = raw.startsWith(' ') || raw.startsWith('\t');
        const QByteArray rawName = line.left(colon);
        if (colon <= 0 || folded || rawName.contains(' ') || rawName.contains('\t')) {
            keepAlive_ = false;
            failRequest(400, "A header of the request is broken.");
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request_.headers.append({name, value});
        if (name == "content-length") {
            // Two different lengths are how requests are smuggled past proxies.
            if (hasLength && length != value) {
                keepAlive_ = false;
                failRequest(400, "The request has two lengths.");
                return false;
            }
            length = value;
            hasLength = true;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower() == "chunked";
            if (!chunked) {
                keepAlive_ = false;
                failRequest(501, "Only chunked bodies are understood.");
                return false;
            }
        } else if (name == "connection") {
            if (value.toLower() == "close") keepAlive_ = false;
            if (value.toLower() == "keep-alive") keepAlive_ = true;
        }
    }
    if (chunked && hasLength) {
        keepAlive_ = false;
        failRequest(400, "The request has a length and chunks.");
        return false;
    }
    request_.client = clientOf_(request_);
    countAs(ClientKey(QHostAddress(request_.client)));
    bodyLength_ = 0;
    if (chunked) {
        bodyLength_ = -1;
        chunkLeft_ = ChunkSizeLine;
        chunkedDone_ = false;
    } else if (hasLength) {
        bool ok = false;
        bodyLength_ = length.toLongLong(&ok);
        const bool digits =
            std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!ok || !digits || length.size() > 18) {
            keepAlive_ = false;
            failRequest(400, "The request's length is not a number.");
            return false;
        }
    }
    // Refused before a byte of it is read.
    if (bodyLength_ > bounds_.largestBody) {
        keepAlive_ = false;
        failRequest(413, "This request is too large.");
        return false;
    }
    if (request_.header("expect").toLower() == "100-continue") {
        const QByteArray go = "HTTP/1.1 100 Continue\r\n\r\n";
        holdAnswer(go.size(), true);
        socket_->write(go);
    }
    state_ = State::Body;
    started_.start();
    startPace(bounds_.paceGrace);
    return true;
}

bool HttpConnection::readBody() {
    const qint64 before = held_;
    bool done = false;
    if (bodyLength_ >= 0) {
        const qint64 wanted = bodyLength_ - request_.body.size();
        request_.body += buffer_.left(wanted);
        buffer_.remove(0, qMin<qsizetype>(wanted, buffer_.size()));
        if (!holdBody()) return false;
        done = request_.body.size() == bodyLength_;
    } else {
        const std::optional<bool> chunked = readChunked();
        if (!chunked || !holdBody()) return false;
        done = *chunked;
    }
    if (!done) {
        pace(held_ - before, bounds_.paceGrace);
        return false;
    }
    dispatch();
    return true;
}

std::optional<bool> HttpConnection::readChunked() {
    for (;;) {
        if (chunkLeft_ > 0) {
            const qint64 part = qMin<qint64>(chunkLeft_, buffer_.size());
            if (part == 0) return false;
            request_.body += buffer_.left(part);
            buffer_.remove(0, part);
            chunkLeft_ -= part;
            if (chunkLeft_ == 0) chunkLeft_ = ChunkEnd;
            continue;
        }
        const qsizetype lineEnd = buffer_.indexOf("\r\n");
        if (lineEnd < 0) {
            if (buffer_.size() > LongestChunkLine) {
                keepAlive_ = false;
                failRequest(400, "A chunk of the request is broken.");
                return std::nullopt;
            }
            return false;
        }
        const QByteArray line = buffer_.left(lineEnd);
        buffer_.remove(0, lineEnd + 2);
        if (chunkLeft_ == ChunkEnd) {
            if (!line.isEmpty()) {
                keepAlive_ = false;
                failRequest(400, "A chunk of the request is broken.");
                return std::nullopt;
            }
            chunkLeft_ = ChunkSizeLine;
        } else if (chunkLeft_ == Trailer) {
            if (line.isEmpty()) return true;
        } else {
            bool ok = false;
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            const bool hex =
                !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                           (c >= 'A' && c <= 'F');
                });
            const qint64 size = hex && digits.size() <= 8 ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                keepAlive_ = false;
                failRequest(400, "A chunk of the request is broken.");
                return std::nullopt;
            }
            // Cut off where the limit is, whatever the chunks still promise.
            if (request_.body.size() + size > bounds_.largestBody) {
                keepAlive_ = false;
                failRequest(413, "This request is too large.");
                return std::nullopt;
            }
            chunkLeft_ = size == 0 ? Trailer : size;
        }
    }
}

void HttpConnection::startPace(qint64 grace) {
    paceClock_.start();
    due_ = double(grace);
    arm(grace);
}

void HttpConnection::pace(qint64 moved, qint64 most) {
    // At the pace asked for on average from the first byte, so that a
    // trickle cannot hold the connection for ever; and what comes ahead of
    // that pace buys at most most of stillness, so that a burst followed by
    // a trickle cannot either.
    const double now = double(paceClock_.elapsed());
    due_ = std::min(due_ + 1000.0 * double(moved) / double(bounds_.paceRate), now + double(most));
    arm(qint64(std::ceil(due_ - now)));
}

bool HttpConnection::holdBody() {
    const qint64 grown = request_.body.size() - held_;
    if (!budgets_->bodies.take(client_, grown)) {
        failRequest(503, BusyText);
        return false;
    }
    held_ += grown;
    return true;
}

void HttpConnection::releaseBody() {
    budgets_->bodies.give(client_, held_);
    held_ = 0;
}

bool HttpConnection::holdAnswer(qint64 bytes, bool mustGo) {
    const qint64 more = bytes - setAside_;
    if (more > 0 && mustGo) {
        budgets_->answers.force(client_, more);
    } else if (more > 0 && !budgets_->answers.take(client_, more)) {
        budgets_->answers.give(client_, setAside_);
        setAside_ = 0;
        return false;
    } else if (more < 0) {
        budgets_->answers.give(client_, -more);
    }
    setAside_ = 0;
    unsent_ += bytes;
    return true;
}

void HttpConnection::countAs(const QString& client) {
    if (client == client_) return;
    budgets_->answers.give(client_, unsent_);
    budgets_->answers.force(client, unsent_);
    client_ = client;
}

void HttpConnection::dispatch() {
    holdReading();
    state_ = State::Handling;
    deadline_.stop();
    started_.start();
    reply_ = std::make_shared<HttpReply>(this);
    handler_(request_, reply_);
}

void HttpConnection::failRequest(int status, const QByteArray& error) {
    // Whatever follows in the stream can no longer be told apart from this.
    keepAlive_ = false;
    started_.start();
    sendResponse(ErrorResponse(status, QString::fromUtf8(error)));
}

QByteArray HttpConnection::startAnswer(const HttpResponse& response, const QByteArray& framing) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += framing;
    head += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    answer_ = {response.status, response.contentType, {}, {}, response.label, response.account};
    state_ = State::Writing;
    return head;
}

void HttpConnection::sendResponse(const HttpResponse& response) {
    if (state_ == State::Closing) return;
    QByteArray bytes = startAnswer(response, lengthHeader(response.body)) + response.body;
    if (!holdAnswer(bytes.size(), bytes.size() <= SmallAnswer)) {
        // A list there is no room for waits for no one: its client asks again later.
        const HttpResponse busy = ErrorResponse(503, QString::fromUtf8(BusyText), response.label);
        bytes = startAnswer(busy, lengthHeader(busy.body)) + busy.body;
        holdAnswer(bytes.size(), true);
    }
    socket_->write(bytes);
    responseDone();
}

QByteArray HttpConnection::framed(const QByteArray& part) const {
    // An HTTP/1.0 client knows no chunks: its answer ends where the connection does.
    if (!chunkedAnswers_ || part.isEmpty()) return part;
    return QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
}

void HttpConnection::beginResponse(const HttpResponse& head, const QByteArray& part,
                                   const HttpReply::Producer& next) {
    if (state_ == State::Closing) return;
    if (!chunkedAnswers_) keepAlive_ = false;
    const QByteArray bytes =
        startAnswer(head, chunkedAnswers_ ? "Transfer-Encoding: chunked\r\n" : "") + framed(part);
    if (!holdAnswer(bytes.size(), false)) {
        sendResponse(ErrorResponse(503, QString::fromUtf8(BusyText), head.label));
        return;
    }
    socket_->write(bytes);
    startPace(bounds_.paceGrace);
    pace(0, bounds_.writeStall);
    partRoom_ = bytes.size();
    next_ = next;
    askForPart();
}

void HttpConnection::writePart(const QByteArray& part, const HttpReply::Producer& again,
                               const HttpReply::Producer& next) {
    if (state_ != State::Writing || !making_) return;
    making_ = false;
    QByteArray bytes = framed(part);
    if (!next && chunkedAnswers_) bytes += "0\r\n\r\n";
    if (!holdAnswer(bytes.size(), false)) {
        // Larger than what was set aside, and no room for the rest: made
        // again once there is.
        partRoom_ = bytes.size();
        next_ = again;
        askForPart();
        return;
    }
    socket_->write(bytes);
    if (!next) {
        responseDone();
        return;
    }
    partRoom_ = bytes.size();
    next_ = next;
    askForPart();
}

void HttpConnection::askForPart() {
    if (!next_ || making_ || state_ != State::Writing || unsent_ > UnreadAnswers) return;
    if (!budgets_->answers.take(client_, partRoom_)) {
        // A part larger than any client may hold would wait for ever.
        if (!budgets_->answers.fits(partRoom_)) {
            close();
            return;
        }
        if (!budgets_->waiting.contains(this)) budgets_->waiting.append(this);
        return;
    }
    budgets_->waiting.removeOne(this);
    setAside_ = partRoom_;
    making_ = true;
    if (!std::exchange(next_, {})()) close();
}

void HttpConnection::responseDone() {
    // One refused before its head named a proxy's client is the peer's.
    if (request_.client.isEmpty()) request_.client = socket_->peerAddress().toString();
    emit answered(request_, answer_, double(started_.nsecsElapsed()) / 1e6);
    reply_.reset();
    releaseBody();
    // Not held for the rest of the connection's time, counted or not.
    request_.body.clear();
    if (!keepAlive_) {
        state_ = State::Closing;
        // The answer goes out first, as long as the client reads it.
        arm(bounds_.writeStall);
        if (unwritten() == 0) stopWriting();
        return;
    }
    // Ready for the next request, which may already be here.
    state_ = State::Head;
    request_ = HttpRequest();
    since_.start();
    idle_ = buffer_.isEmpty();
    arm(unwritten() > 0 ? bounds_.writeStall : idle_ ? bounds_.idleTime : bounds_.headTime);
    QMetaObject::invokeMethod(this, &HttpConnection::read, Qt::QueuedConnection);
}
