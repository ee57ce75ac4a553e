#pragma once
// A proxy between Tavo and its service that misbehaves on purpose: each
// request is passed on, answered with a 503 page or a 429, cut off before or
// after the service saw it, or answered late. It counts the requests each
// session has in flight at once.

#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class FaultProxy : public QObject {
  public:
    FaultProxy(quint16 servicePort, quint32 seed) : servicePort_(servicePort), random_(seed) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection())
                accept(client);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Off: every request passes untouched.
    bool faults = true;
    // The most requests one session had in flight at the same time.
    int mostInFlight = 0;

  private:
    enum class Fault { None, Unavailable, TooMany, DropBefore, DropAfter, Late };

    // Complete HTTP messages only: headers, then as many bytes as they announce.
    static bool complete(const QByteArray& message) {
        const qsizetype end = message.indexOf("\r\n\r\n");
        if (end < 0) return false;
        qsizetype length = 0;
        for (const QByteArray& line : message.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        return message.size() >= end + 4 + length;
    }
    static QByteArray session(const QByteArray& request) {
        const qsizetype at = request.indexOf("Authorization: Bearer ");
        return at < 0 ? QByteArray() : request.mid(at + 22, request.indexOf("\r\n", at) - at - 22);
    }

    Fault pick() {
        if (!faults) return Fault::None;
        const int roll = int(random_.bounded(100));
        if (roll < 55) return Fault::None;
        if (roll < 65) return Fault::Unavailable;
        if (roll < 72) return Fault::TooMany;
        if (roll < 80) return Fault::DropBefore;
        if (roll < 88) return Fault::DropAfter;
        return Fault::Late;
    }

    void accept(QTcpSocket* client) {
        auto* request = new QByteArray;
        connect(client, &QTcpSocket::disconnected, client, [client, request] {
            delete request;
            client->deleteLater();
        });
        connect(client, &QTcpSocket::readyRead, this, [this, client, request] {
            *request += client->readAll();
            if (!complete(*request) || client->property("handled").toBool()) return;
            client->setProperty("handled", true);
            const QByteArray token = session(*request);
            if (++inFlight_[token] > mostInFlight) mostInFlight = inFlight_[token];
            auto done = [this, client, token] {
                --inFlight_[token];
                client->disconnectFromHost();
            };
            switch (pick()) {
            case Fault::Unavailable:
                client->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\n"
                              "Content-Length: 13\r\nConnection: close\r\n\r\n<html></html>");
                return done();
            case Fault::TooMany:
                client->write(
                    "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n"
                    "Content-Length: 19\r\nConnection: close\r\n\r\n{\"error\":\"Slower.\"}");
                return done();
            case Fault::DropBefore:
                client->abort();
                --inFlight_[token];
                return;
            case Fault::DropAfter:
                forward(*request, client, token, 0, true);
                return;
            case Fault::Late:
                forward(*request, client, token, int(random_.bounded(150)), false);
                return;
            case Fault::None:
                forward(*request, client, token, 0, false);
                return;
            }
        });
    }

    // Passes the request to the service and its answer back, after a delay,
    // or not at all once the service has acted on it.
    void forward(const QByteArray& request, QTcpSocket* client, const QByteArray& token, int delay,
                 bool dropAnswer) {
        auto* upstream = new QTcpSocket(this);
        auto* answer = new QByteArray;
        QPointer<QTcpSocket> to(client);
        connect(upstream, &QTcpSocket::connected, upstream,
                [upstream, request] { upstream->write(request); });
        // The service is down: the caller gets no answer at all.
        connect(upstream, &QTcpSocket::errorOccurred, this, [this, upstream, answer, to, token] {
            if (upstream->property("answered").toBool()) return;
            upstream->setProperty("answered", true);
            delete answer;
            upstream->deleteLater();
            --inFlight_[token];
            if (to) to->abort();
        });
        connect(upstream, &QTcpSocket::readyRead, this,
                [this, upstream, answer, to, token, delay, dropAnswer] {
                    *answer += upstream->readAll();
                    if (!complete(*answer) || upstream->property("answered").toBool()) return;
                    upstream->setProperty("answered", true);
                    const QByteArray whole = *answer;
                    delete answer;
                    upstream->deleteLater();
                    QTimer::singleShot(delay, this, [this, to, whole, token, dropAnswer] {
                        --inFlight_[token];
                        if (!to) return;
                        if (dropAnswer) {
                            to->abort();
                        } else {
                            to->write(whole);
                            to->disconnectFromHost();
                        }
                    });
                });
        upstream->connectToHost(QHostAddress::LocalHost, servicePort_);
    }

    QTcpServer server_;
    quint16 servicePort_;
    QRandomGenerator random_;
    QHash<QByteArray, int> inFlight_;
};
