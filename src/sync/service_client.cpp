#include "sync/service_client.h"

#include "history/record_json.h"
#include "sync/session.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

ServiceClient::ServiceClient(const Session& session, QObject* parent)
    : QObject(parent), session_(session) {}

QVariantMap ServiceAnswer(const QByteArray& body, int status, const QString& transportError) {
    if (const auto decoded = JsonFromData(body);
        decoded && decoded->typeId() == QMetaType::QVariantMap)
        return decoded->toMap();
    QString error;
    if (status == 404)
        error = QStringLiteral("Tavo’s account service hasn’t been set up yet.");
    else if (status >= 500)
        error = QStringLiteral("Tavo’s server is temporarily unavailable. Try again later.");
    else if (!transportError.isEmpty())
        error = transportError;
    else
        error = QStringLiteral("Tavo couldn’t read the server response. Try again later.");
    return {{QStringLiteral("error"), error}};
}

void ServiceClient::request(const QVariantMap& body, Completion completion) {
    QNetworkRequest request(QUrl(session_.endpoint()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (session_.token())
        request.setRawHeader("Authorization", "Bearer " + session_.token()->toUtf8());
    request.setTransferTimeout(timeout_);
    // Nothing carries over between requests: no cookies, cache or credentials.
    // A redirect is not followed, so the token never travels to another address.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    auto* network = new QNetworkAccessManager(this);
    QNetworkReply* reply = network->post(request, JsonData(body));
    connect(reply, &QNetworkReply::finished, this, [network, reply, completion] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString transportError;
        if (reply->error() == QNetworkReply::OperationCanceledError)
            transportError = QStringLiteral("The request timed out.");
        else if (status == 0 && reply->error() != QNetworkReply::NoError)
            transportError = reply->errorString();
        // A reply cut short by the time-out is closed: there is nothing to read.
        const QVariantMap answer = ServiceAnswer(reply->isOpen() ? reply->readAll() : QByteArray(),
                                                 status, transportError);
        network->deleteLater();
        completion(answer, status);
    });
}
