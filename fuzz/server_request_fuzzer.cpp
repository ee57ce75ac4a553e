// libFuzzer entry for a request body as tavo-server takes it from anyone, on
// a signed-in account: any bytes get an answer with a status the protocol
// has, a refusal says why, and nothing a request stores can stop the
// account's list from being read by Tavo's JSON reader.

#include "account_server.h"
#include "mail_outbox.h"
#include "scratch_home.h"
#include "service.h"
#include "store.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

Store* store = nullptr;
MailOutbox* outbox = nullptr;
Service* service = nullptr;
QByteArray authorization;

QString newestCode() {
    const QDir mail(ScratchFolder().filePath(QStringLiteral("outbox")));
    const QStringList files = mail.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Time);
    QFile file(mail.filePath(files.value(0)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QRegularExpression(QStringLiteral("code is (\\d{8})"))
        .match(QString::fromUtf8(file.readAll()))
        .captured(1);
}

Answer ask(QJsonObject request) {
    return AnswerTo(*service, request, authorization, QStringLiteral("192.0.2.1"));
}

// The list as the client reads it; nullopt when the service failed to list.
std::optional<QJsonArray> listed() {
    const Answer answer = ask({{QStringLiteral("action"), QStringLiteral("list")},
                               {QStringLiteral("revision"), QString()}});
    if (answer.status != 200) return std::nullopt;
    QByteArray objects = "[";
    for (ClipCursor at; answer.objects && !at.ended;) {
        const std::optional<ClipCursor> next =
            answer.objects(*service, at, [&](const QByteArray& clip) {
                if (objects.size() > 1) objects += ',';
                objects += clip;
                return true;
            });
        if (!next) return std::nullopt;
        at = *next;
    }
    objects += ']';
    const QJsonDocument document = QJsonDocument::fromJson(objects);
    if (!document.isArray()) std::abort(); // stored, but no client can read it
    return document.array();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    outbox = new MailOutbox(Mailer::toFolder(ScratchFolder().filePath(QStringLiteral("outbox"))));
    store = new Store;
    if (const auto error =
            store->open(QStringLiteral("sqlite:") +
                        ScratchFolder().filePath(QStringLiteral("accounts.sqlite")))) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        std::abort();
    }
    Limits limits;
    limits.attempts = 1 << 30; // sign-in tries in the inputs must not lock the account out
    service = new Service(*store, *outbox, limits);
    QJsonObject who{{QStringLiteral("email"), QStringLiteral("me@example.org")},
                    {QStringLiteral("password"), QStringLiteral("correct horse")}};
    who.insert(QStringLiteral("action"), QStringLiteral("register"));
    ask(who);
    who.insert(QStringLiteral("action"), QStringLiteral("verifyEmail"));
    who.insert(QStringLiteral("code"), newestCode());
    ask(who);
    who.insert(QStringLiteral("action"), QStringLiteral("login"));
    const QString token = ask(who).body.value(QStringLiteral("token")).toString();
    if (token.isEmpty()) {
        std::fprintf(stderr, "could not sign in to the scratch account\n");
        std::abort();
    }
    authorization = "Bearer " + token.toLatin1();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QString action;
    const Answer answer =
        AnswerTo(*service, body, authorization, QStringLiteral("192.0.2.1"), action);
    static const QList<int> statuses = {200, 400, 401, 403, 404, 409, 413, 429};
    if (!statuses.contains(answer.status)) std::abort();
    if (answer.status != 200 && answer.body.value(QStringLiteral("error")).toString().isEmpty())
        std::abort();
    // What the server does once the answer is out, such as mailing a reset link.
    if (answer.afterwards) answer.afterwards();
    // A sign-out in the input ends the session the checks use: sign in again.
    if (ask({{QStringLiteral("action"), QStringLiteral("list")},
             {QStringLiteral("revision"), QString()}})
            .status == 401) {
        authorization.clear();
        const Answer login = ask({{QStringLiteral("action"), QStringLiteral("login")},
                                  {QStringLiteral("email"), QStringLiteral("me@example.org")},
                                  {QStringLiteral("password"), QStringLiteral("correct horse")}});
        authorization = "Bearer " + login.body.value(QStringLiteral("token")).toString().toLatin1();
    }
    const auto clips = listed();
    if (!clips) std::abort();
    // The account stays small, so that every input is checked as quickly.
    for (const QJsonValue& clip : *clips) {
        const QJsonObject value = clip.toObject();
        ask({{QStringLiteral("action"), QStringLiteral("delete")},
             {QStringLiteral("id"), value.value(QStringLiteral("id"))},
             {QStringLiteral("board"), value.value(QStringLiteral("board"))}});
    }
    return 0;
}
