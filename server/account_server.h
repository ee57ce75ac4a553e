#pragma once
// The account service over HTTP: one POST route, JSON in and out, the
// password-reset page, and a one-line access log that never holds a body, a
// token, an address or a code.

#include "service.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QSslConfiguration>

#include <optional>

class AccountServer {
  public:
    explicit AccountServer(Service& service);

    // Serves HTTPS with this certificate chain and key (PEM files); the error text when they
    // cannot be read.
    std::optional<QString> useTls(const QString& certificateFile, const QString& keyFile);
    // Starts listening; the port (a free one for 0), or nullopt when it cannot.
    std::optional<quint16> listen(const QHostAddress& address, quint16 port);

  private:
    void routeResetPage();

    Service& service_;
    QHttpServer http_;
    std::optional<QSslConfiguration> tls_;
};

// The answer to one request's body and Authorization header; action is set
// to the request's action when it is one the service knows, else "other".
Answer AnswerTo(Service& service, const QByteArray& body, const QByteArray& authorization,
                const QString& client, QString& action);

// The path the client posts to.
inline constexpr const char* ServicePath = "/api/tavo/";
// Larger bodies are refused unread further.
inline constexpr qsizetype LargestBody = 16 * 1024 * 1024;
