#include "account_server.h"

#include "reset_page.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>

#include <cstdio>

namespace {

QHttpServerResponse respond(const Answer& answer) {
    return QHttpServerResponse(answer.body,
                               static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

} // namespace

Answer AnswerTo(Service& service, const QByteArray& body, const QByteArray& authorization,
                const QString& client, QString& action) {
    if (body.size() > LargestBody)
        return {413, {{QStringLiteral("error"), QStringLiteral("This request is too large.")}}};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {
            400,
            {{QStringLiteral("error"), QStringLiteral("Tavo’s server expects a JSON object.")}}};
    const QJsonObject object = document.object();
    // Only the known names reach the log: a request's own text never does.
    static const QStringList known = {
        QStringLiteral("list"),        QStringLiteral("save"),
        QStringLiteral("delete"),      QStringLiteral("saveSettings"),
        QStringLiteral("login"),       QStringLiteral("register"),
        QStringLiteral("verifyEmail"), QStringLiteral("requestPasswordReset"),
        QStringLiteral("logout")};
    const QString named = object.value(QStringLiteral("action")).toString();
    action = known.contains(named) ? named : QStringLiteral("other");
    const QString bearer = authorization.startsWith("Bearer ")
                               ? QString::fromLatin1(authorization.mid(7).trimmed())
                               : QString();
    return service.handle(object, bearer, client);
}

AccountServer::AccountServer(Service& service) : service_(service) {
    http_.route(
        QString::fromLatin1(ServicePath), QHttpServerRequest::Method::Post,
        [this](const QHttpServerRequest& request) {
            QElapsedTimer timer;
            timer.start();
            QString action;
            const Answer reply = AnswerTo(service_, request.body(), request.value("Authorization"),
                                          request.remoteAddress().toString(), action);
            std::fprintf(stderr, "POST %s %d %.1fms\n", action.isEmpty() ? "-" : qPrintable(action),
                         reply.status, double(timer.nsecsElapsed()) / 1e6);
            return respond(reply);
        });
    routeResetPage();
}

void AccountServer::routeResetPage() {
    auto logged = [](const char* method, auto respond) {
        QElapsedTimer timer;
        timer.start();
        QHttpServerResponse response = respond();
        std::fprintf(stderr, "%s reset %d %.1fms\n", method, int(response.statusCode()),
                     double(timer.nsecsElapsed()) / 1e6);
        return response;
    };
    http_.route(QString::fromLatin1(ResetPath), QHttpServerRequest::Method::Get,
                [logged](const QHttpServerRequest& request) {
                    return logged("GET", [&] {
                        return ResetForm(request.query().queryItemValue(QStringLiteral("token"),
                                                                        QUrl::FullyDecoded));
                    });
                });
    http_.route(QString::fromLatin1(ResetPath), QHttpServerRequest::Method::Post,
                [this, logged](const QHttpServerRequest& request) {
                    return logged("POST", [&] { return ResetSubmitted(service_, request.body()); });
                });
}

std::optional<QString> AccountServer::useTls(const QString& certificateFile,
                                             const QString& keyFile) {
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile);
    if (chain.isEmpty()) return QStringLiteral("no certificate in %1").arg(certificateFile);
    QFile keyData(keyFile);
    if (!keyData.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1").arg(keyFile);
    const QByteArray pem = keyData.readAll();
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull()) key = QSslKey(pem, QSsl::Ec);
    if (key.isNull()) return QStringLiteral("no private key in %1").arg(keyFile);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::SecureProtocols);
    tls_ = configuration;
    return std::nullopt;
}

std::optional<quint16> AccountServer::listen(const QHostAddress& address, quint16 port) {
    QTcpServer* socket = nullptr;
    if (tls_) {
        auto* secure = new QSslServer(&http_);
        secure->setSslConfiguration(*tls_);
        socket = secure;
    } else {
        socket = new QTcpServer(&http_);
    }
    // Thousands of clients connect anew for every request: a short queue of
    // waiting connections would turn them away whenever one answer is slow.
    socket->setListenBacklogSize(1024);
    if (!socket->listen(address, port)) {
        delete socket;
        return std::nullopt;
    }
    http_.bind(socket);
    return socket->serverPort();
}
