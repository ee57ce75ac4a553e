#include "account_server.h"

#include "reset_page.h"

#include "history/wire_keys.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrlQuery>

#include <cstdio>
#include <variant>

namespace {

const QString BusyText = QStringLiteral("Tavo’s server is busy. Try again later.");

// The response's head as the log sees it: the action, and the account it acted for.
HttpResponse logged(HttpResponse response, const Answer& answer) {
    if (answer.account != 0) response.account = QByteArray::number(answer.account);
    return response;
}

HttpResponse json(const Answer& answer, const QByteArray& action) {
    return logged(JsonResponse(answer.status,
                               QJsonDocument(answer.body).toJson(QJsonDocument::Compact), action),
                  answer);
}

// Actions that hash a password, and so go to the password lane.
bool hashesPassword(const QString& action) {
    return action == Action::Login || action == Action::Register || action == Action::VerifyEmail ||
           action == Action::ChangePassword || action == Action::DeleteAccount;
}

// A list's clips go out a page at a time, each read when the client has
// taken most of the page before, on whichever worker is free then: a client
// that reads slowly holds no worker, and its list no snapshot of the
// database, only its place in the list.
struct ListPages {
    ServicePool& pool;
    std::shared_ptr<HttpReply> reply;
    decltype(Answer::objects) objects;
    QByteArray action;
};

// What a page holds, roughly: one clip more may end it.
constexpr qsizetype PageSize = 64 * 1024;

void SendPage(const std::shared_ptr<const ListPages>& list, Service& service,
              const ClipCursor& from);

// What makes the page from the cursor on, when the connection asks.
HttpReply::Producer PageFrom(const std::shared_ptr<const ListPages>& list, const ClipCursor& from) {
    return [list, from] {
        return list->pool.run(ServicePool::Lane::Quick,
                              [list, from](Service& service) { SendPage(list, service, from); });
    };
}

// Adds the clips from the cursor on to part, the first of the list
// without a comma before it; where the next page starts.
std::optional<ClipCursor> AddPage(const ListPages& list, Service& service, const ClipCursor& from,
                                  QByteArray& part) {
    bool first = from == ClipCursor();
    return list.objects(service, from, [&](const QByteArray& clip) {
        if (!first) part += ',';
        first = false;
        part += clip;
        return part.size() < PageSize;
    });
}

void SendPage(const std::shared_ptr<const ListPages>& list, Service& service,
              const ClipCursor& from) {
    QByteArray part;
    const std::optional<ClipCursor> next = AddPage(*list, service, from, part);
    if (!next) {
        list->reply->abort();
        return;
    }
    if (next->ended) part += "]}";
    list->reply->write(std::move(part), PageFrom(list, from),
                       next->ended ? HttpReply::Producer() : PageFrom(list, *next));
}

// Sends the answer; a list's first page with it, and the whole list when
// it is no longer than that. A list that fails before its first page is
// answered as a failure, one that fails later is broken off.
void Send(const Answer& answer, const QByteArray& action, const std::shared_ptr<HttpReply>& reply,
          ServicePool& pool, Service& service) {
    if (!answer.objects) {
        reply->send(json(answer, action));
        return;
    }
    QByteArray part = QJsonDocument(answer.body).toJson(QJsonDocument::Compact);
    part.chop(1); // the closing brace comes after the clips
    if (!answer.body.isEmpty()) part += ',';
    part += '"' + Key::Objects.toLatin1() + "\":[";
    const auto list =
        std::make_shared<const ListPages>(ListPages{pool, reply, answer.objects, action});
    const std::optional<ClipCursor> next = AddPage(*list, service, ClipCursor(), part);
    if (!next) {
        reply->send(logged(ErrorResponse(503, BusyText, action), answer));
        return;
    }
    if (next->ended) {
        part += "]}";
        reply->send(logged(JsonResponse(answer.status, part, action), answer));
        return;
    }
    reply->begin(logged(JsonResponse(answer.status, {}, action), answer), std::move(part),
                 PageFrom(list, *next));
}

HttpResponse busy() {
    return ErrorResponse(503, BusyText);
}

} // namespace

std::variant<QJsonObject, Answer> RequestObject(const QByteArray& body) {
    // Checked before parsing, so an oversized body costs no JSON work; exactly 16 MiB still
    // passes.
    if (body.size() > LargestBody)
        return Answer{413, {{Key::Error, QStringLiteral("This request is too large.")}}};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Malformed JSON gives a null document, so it is refused here just like a valid array.
    if (!document.isObject())
        return Answer{400, {{Key::Error, QStringLiteral("Tavo’s server expects a JSON object.")}}};
    return document.object();
}

QString KnownAction(const QJsonObject& request) {
    // Only the known names reach the log: a request's own text never does.
    static const QStringList known = {
        Action::List,   Action::Save,           Action::Delete,       Action::SaveSettings,
        Action::Login,  Action::Register,       Action::VerifyEmail,  Action::RequestPasswordReset,
        Action::Logout, Action::ChangePassword, Action::DeleteAccount};
    const QString named = request.value(Key::Action).toString();
    return known.contains(named) ? named : QStringLiteral("other");
}

Answer AnswerTo(Service& service, const QJsonObject& request, const QByteArray& authorization,
                const QString& client) {
    // The scheme is matched with its capital and its space, 7 characters in all: "Bearer abc"
    // gives "abc". Any other header gives an empty bearer, and the service decides what that may
    // do.
    const QString bearer = authorization.startsWith("Bearer ")
                               ? QString::fromLatin1(authorization.mid(7).trimmed())
                               : QString();
    return service.handle(request, bearer, client);
}

Answer AnswerTo(Service& service, const QByteArray& body, const QByteArray& authorization,
                const QString& client, QString& action) {
    const std::variant<QJsonObject, Answer> request = RequestObject(body);
    if (const Answer* refused = std::get_if<Answer>(&request)) {
        // Set on this path too, so the caller has a name even for a body that never reached the
        // service.
        action = QStringLiteral("other");
        return *refused;
    }
    const QJsonObject& object = std::get<QJsonObject>(request);
    action = KnownAction(object);
    return AnswerTo(service, object, authorization, client);
}

AccountServer::AccountServer(ServiceSettings settings, MailOutbox& outbox, HttpLimits limits)
    : pool_(std::move(settings), outbox),
      http_(limits, [this](HttpRequest request, std::shared_ptr<HttpReply> reply) {
          handle(request, reply);
      }) {
    connect(&http_, &HttpServer::answered, this,
            [](const HttpRequest& request, const HttpResponse& response, double milliseconds) {
                // The method only when it is one served, and the action only when the
                // service knows it: a request's own text never reaches the log. The
                // client as the limits count it, and the account by its number, tell
                // an operator who is sending what.
                const bool served = request.method == "GET" || request.method == "POST";
                std::fprintf(stderr, "%s %s %d %.1fms from %s account %s\n",
                             served ? request.method.constData() : "-",
                             response.label.isEmpty() ? "-" : response.label.constData(),
                             response.status, milliseconds,
                             qPrintable(ClientKey(QHostAddress(request.client))),
                             response.account.isEmpty() ? "-" : response.account.constData());
            });
}

std::optional<QString> AccountServer::start() {
    return pool_.start();
}

void AccountServer::handle(const HttpRequest& request, const std::shared_ptr<HttpReply>& reply) {
    if (request.path == ServicePath) {
        if (request.method != "POST") {
            HttpResponse refused =
                ErrorResponse(405, QStringLiteral("Tavo’s server expects a POST."));
            refused.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
            reply->send(refused);
            return;
        }
        const bool queued =
            pool_.run(ServicePool::Lane::Quick, [this, request, reply](Service& service) {
                const std::variant<QJsonObject, Answer> parsed = RequestObject(request.body);
                if (const Answer* refused = std::get_if<Answer>(&parsed)) {
                    Send(*refused, "other", reply, pool_, service);
                    return;
                }
                const QJsonObject& object = std::get<QJsonObject>(parsed);
                const QString action = KnownAction(object);
                auto answer = [this, request, reply, object, action](Service& answering) {
                    const Answer answered = AnswerTo(
                        answering, object, request.header("authorization"), request.client);
                    Send(answered, action.toLatin1(), reply, pool_, answering);
                    if (answered.afterwards) answered.afterwards();
                };
                if (!hashesPassword(action))
                    answer(service);
                else if (!pool_.run(ServicePool::Lane::Password, answer,
                                    [reply] { reply->send(busy()); }))
                    reply->send(busy());
            });
        if (!queued) reply->send(busy());
        return;
    }
    if (request.path == ResetPath && request.method == "GET") {
        const QUrlQuery query(QString::fromLatin1(request.query));
        reply->send(ResetForm(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)));
        return;
    }
    if (request.path == ResetPath && request.method == "POST") {
        if (!pool_.run(ServicePool::Lane::Password, [request, reply](Service& service) {
                reply->send(ResetSubmitted(service, request.body));
            }))
            reply->send(busy());
        return;
    }
    reply->send(ErrorResponse(404, QStringLiteral("There is nothing here.")));
}

QList<QSslCipher> ForwardSecretAeadCiphers() {
    QList<QSslCipher> kept;
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
        // TLS 1.3 has no other kind.
        if (cipher.protocol() == QSsl::TlsV1_3) {
            kept.append(cipher);
            continue;
        }
        const QString exchange = cipher.keyExchangeMethod();
        const QString encryption = cipher.encryptionMethod();
        const bool freshKeys = exchange == u"ECDH" || exchange == u"DH";
        const bool authenticated =
            cipher.authenticationMethod() == u"RSA" || cipher.authenticationMethod() == u"ECDSA";
        const bool aead =
            encryption.startsWith(u"AESGCM") || encryption.startsWith(u"CHACHA20/POLY1305");
        if (cipher.protocol() == QSsl::TlsV1_2 && freshKeys && authenticated && aead)
            kept.append(cipher);
    }
    return kept;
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
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setCiphers(ForwardSecretAeadCiphers());
    http_.useTls(configuration);
    return std::nullopt;
}

std::optional<quint16> AccountServer::listen(const QHostAddress& address, quint16 port) {
    return http_.listen(address, port);
}
