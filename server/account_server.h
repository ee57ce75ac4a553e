#pragma once
// The account service over HTTP: one POST route, JSON in and out, the
// password-reset page, and a one-line access log that names the client and
// the account by its number but never holds a body, a token, an email
// address or a code. Sockets are read on the calling thread;
// requests are answered by the service's pool of threads.

#include "http_server.h"
#include "service_pool.h"

#include <QHostAddress>
#include <QObject>
#include <QSslCipher>

#include <optional>
#include <variant>

class AccountServer : public QObject {
    Q_OBJECT
  public:
    AccountServer(ServiceSettings settings, MailOutbox& outbox, HttpLimits limits = {});

    // Opens the database for every thread; the error text when it cannot.
    std::optional<QString> start();
    // Serves HTTPS with this certificate chain and key (PEM files); the error text when they
    // cannot be read.
    std::optional<QString> useTls(const QString& certificateFile, const QString& keyFile);
    // Requests through these proxies count as from the address they forward.
    void trustProxies(const QList<QHostAddress>& proxies) { http_.trustProxies(proxies); }
    // Starts listening; the port (a free one for 0), or nullopt when it cannot.
    std::optional<quint16> listen(const QHostAddress& address, quint16 port);

  private:
    void handle(const HttpRequest& request, const std::shared_ptr<HttpReply>& reply);

    ServicePool pool_;
    HttpServer http_;
};

// The suites HTTPS offers: TLS 1.3's, and TLS 1.2's with keys made anew for
// each connection and authenticated encryption, so a key stolen later opens
// no recorded session and no block of it can be altered unnoticed.
QList<QSslCipher> ForwardSecretAeadCiphers();

// The request a body holds, or the answer to a body that holds none.
std::variant<QJsonObject, Answer> RequestObject(const QByteArray& body);
// The request's action when it is one the service knows, else "other".
QString KnownAction(const QJsonObject& request);
// The answer to one request and its Authorization header.
Answer AnswerTo(Service& service, const QJsonObject& request, const QByteArray& authorization,
                const QString& client);
// The same from the body; action is set to its KnownAction.
Answer AnswerTo(Service& service, const QByteArray& body, const QByteArray& authorization,
                const QString& client, QString& action);

// The path the client posts to.
inline constexpr const char* ServicePath = "/api/tavo/";
// Larger bodies are refused unread.
inline constexpr qsizetype LargestBody = LargestRequestBody;
