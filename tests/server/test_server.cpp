// The account service over real HTTP on 127.0.0.1: the protocol table,
// verification codes, sessions, revisions, password resets, and a server
// killed in the middle of a burst of saves.

#include "account_server.h"
#include "crypto.h"
#include "loopback.h"
#include "mutate.h"
#include "reset_page.h"
#include "server/database_beside.h"
#include "server/postgres_cluster.h"
#include "server/smtp_sink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Reply {
    int status = 0;
    QJsonObject body;
};

// Posts raw bytes, as any client could; over HTTPS trusting only the given certificates.
Reply postBytes(const QUrl& url, const QByteArray& body, const QString& token = QString(),
                const QList<QSslCertificate>& trusted = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    if (!trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted);
        request.setSslConfiguration(tls);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return out;
}

Reply post(const QUrl& url, const QJsonObject& body, const QString& token = QString()) {
    return postBytes(url, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

// A page of the reset form as a browser gets it.
struct Page {
    int status = 0;
    QByteArray body;
    QByteArray referrerPolicy;
};

Page browse(const QUrl& url, const QByteArray& form = QByteArray()) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = form.isNull() ? network.get(request) : network.post(request, form);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Page page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
              reply->rawHeader("Referrer-Policy")};
    reply->deleteLater();
    return page;
}

// What a raw client gets for these bytes: everything the server sent until
// it closed the connection, and how long that took; gives up after wait ms.
// One that half-closes ends its side of the connection once they are sent.
struct Exchange {
    QByteArray answer;
    qint64 milliseconds = -1; // -1: still open
};

Exchange exchange(const QUrl& url, const QByteArray& bytes, int wait = 5000,
                  bool halfCloses = false) {
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    Exchange result;
    if (!QTest::qWaitFor([&] { return raw.state() == QAbstractSocket::ConnectedState; }, 5000))
        return result;
    QElapsedTimer clock;
    clock.start();
    raw.write(bytes);
    if (halfCloses && raw.flush()) ::shutdown(int(raw.socketDescriptor()), SHUT_WR);
    const bool closed = QTest::qWaitFor(
        [&] {
            result.answer += raw.readAll();
            return raw.state() == QAbstractSocket::UnconnectedState;
        },
        wait);
    result.answer += raw.readAll();
    if (closed) result.milliseconds = clock.elapsed();
    return result;
}

// The newest eight-digit code or reset token in the outbox.
QString fromMail(const QString& outbox, const QString& pattern) {
    QDir dir(outbox);
    const QStringList mails = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    if (mails.isEmpty()) return {};
    QFile file(dir.filePath(mails.last()));
    file.open(QIODevice::ReadOnly);
    const auto match = QRegularExpression(pattern).match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString codeIn(const QString& outbox) {
    return fromMail(outbox, QStringLiteral("code is (\\d{8})"));
}

// The token of the newest reset mail without a reset page: the word of 43
// characters in its command.
QString resetTokenIn(const QString& outbox) {
    return fromMail(outbox,
                    QStringLiteral("reset-password[^\\r\\n]*?(?<![\\w-])([\\w-]{43})(?![\\w-])"));
}

int mailsIn(const QString& outbox) {
    return int(QDir(outbox).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
}

// Asks for a new password for an address that has an account. Its mail is
// sent after the answer, so this waits for the mail too; the answer's
// status, or -1 when no mail came.
int requestReset(const QUrl& url, const QString& outbox, const QString& email) {
    const int before = mailsIn(outbox);
    const int status =
        post(url, {{QStringLiteral("action"), QStringLiteral("requestPasswordReset")},
                   {QStringLiteral("email"), email}})
            .status;
    return QTest::qWaitFor([&] { return mailsIn(outbox) > before; }, 10000) ? status : -1;
}

// The PostgreSQL cluster the second run uses: postgres://… up to the port; empty for SQLite.
QString PostgresBase;
Postgres* Cluster = nullptr;

// Runs one statement on the database at the url, beside the service's own connection.
bool execOn(const QString& url, const QString& sql) {
    bool ok = false;
    {
        QSqlDatabase db = OpenBeside(url, QStringLiteral("beside"));
        ok = db.isOpen() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    return ok;
}

// A database of its own for one test: a file, or a new PostgreSQL database.
QString freshDatabase(const QTemporaryDir& folder) {
    if (PostgresBase.isEmpty())
        return QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("db"));
    static int made = 0;
    const QString name = QStringLiteral("test_%1").arg(++made);
    {
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        const QUrl base(PostgresBase + QStringLiteral("/postgres"));
        admin.setHostName(base.host());
        admin.setPort(base.port());
        admin.setUserName(base.userName());
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open()) qFatal("%s", qPrintable(admin.lastError().text()));
        QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + name);
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return PostgresBase + u'/' + name;
}

// A verified account, signed in through the service at url; its token.
QString SignedIn(const QUrl& url, const QString& outbox, const QString& email) {
    const QJsonObject who{{QStringLiteral("email"), email},
                          {QStringLiteral("password"), QStringLiteral("correct horse")}};
    QJsonObject request = who;
    request.insert(QStringLiteral("action"), QStringLiteral("register"));
    post(url, request);
    request.insert(QStringLiteral("action"), QStringLiteral("verifyEmail"));
    request.insert(QStringLiteral("code"), codeIn(outbox));
    post(url, request);
    request = who;
    request.insert(QStringLiteral("action"), QStringLiteral("login"));
    return post(url, request).body.value(QStringLiteral("token")).toString();
}

// tavo-server as its own process on the database; false when it did not start.
bool StartServer(QProcess& server, const QString& db, int port, const QString& outbox) {
    server.setProgram(QStringLiteral(TAVO_SERVER_BINARY));
    server.setArguments({QStringLiteral("serve"), QStringLiteral("--db"), db,
                         QStringLiteral("--port"), QString::number(port),
                         QStringLiteral("--mail-dir"), outbox});
    server.start();
    if (!server.waitForStarted()) return false;
    QByteArray said;
    QDeadlineTimer deadline(20000);
    while (!said.contains("Listening") && !deadline.hasExpired() &&
           server.state() == QProcess::Running) {
        server.waitForReadyRead(200);
        said += server.readAllStandardOutput();
    }
    return said.contains("Listening");
}

// What a command of tavo-server run by hand did: its exit status and all it printed.
struct Ran {
    int status = -1;
    QString said;
};

// Runs the command line through the shell in the folder, with the input on
// standard input; tavo-server is found by its name, as on a server.
Ran RunShell(const QString& line, const QString& folder, const QByteArray& input = {}) {
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(QStringLiteral(TAVO_SERVER_BINARY)).absolutePath() + u':' +
                           environment.value(QStringLiteral("PATH")));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
    shell.write(input);
    shell.closeWriteChannel();
    shell.waitForFinished(20000);
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
            QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError())};
}

// Runs tavo-server with the arguments in the folder.
Ran RunServer(const QStringList& arguments, const QString& folder = QString()) {
    QProcess process;
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TAVO_SERVER_BINARY), arguments);
    process.closeWriteChannel();
    process.waitForFinished(20000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// A service on a scratch database and outbox, listening on a free port, and
// a Service of the test's own on the same database for what a test does directly.
struct Running {
    QTemporaryDir folder;
    MailOutbox mail;
    QString database;
    Store store;
    Service service;
    AccountServer server;
    QUrl url;

    // On a database of its own, or on another's to run as a second copy of the service.
    explicit Running(const Limits& limits = {}, const QString& shared = QString(),
                     const QUrl& resetPage = QUrl(), const HttpLimits& http = {},
                     const std::optional<Mailer>& mailer = std::nullopt)
        : mail(mailer ? *mailer : Mailer::toFolder(folder.filePath(QStringLiteral("outbox")))),
          database(shared.isEmpty() ? freshDatabase(folder) : shared),
          service(store, mail, limits, resetPage, QStringLiteral(TAVO_SERVER_BINARY)),
          server(ServiceSettings{database, limits, resetPage, 4, 1,
                                 QStringLiteral(TAVO_SERVER_BINARY)},
                 mail, http) {
        if (const auto error = store.open(database)) qFatal("%s", qPrintable(*error));
        if (const auto error = server.start()) qFatal("%s", qPrintable(*error));
        const auto port = server.listen(QHostAddress::LocalHost, 0);
        url = QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(*port).arg(QLatin1String(ServicePath)));
    }
    QString outbox() const { return folder.filePath(QStringLiteral("outbox")); }

    // A verified account, signed in; its token.
    QString signedIn(const QString& email = QStringLiteral("me@example.org")) {
        return SignedIn(url, outbox(), email);
    }
};

QJsonObject save(const QString& id, const QString& text) {
    return {{QStringLiteral("action"), QStringLiteral("save")},
            {QStringLiteral("id"), id},
            {QStringLiteral("board"), QString()},
            {QStringLiteral("value"),
             QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("text"), text}}}};
}

QJsonObject list(const QString& revision = QString()) {
    return {{QStringLiteral("action"), QStringLiteral("list")},
            {QStringLiteral("revision"), revision}};
}

// The 99th percentile, in ms, of lists of the account, each after the last,
// while the event loop also serves whatever else is under way. A list that
// fails, or takes longer than timeout ms, counts as taking timeout and ends
// the count.
double listP99(const QUrl& url, const QString& token, int count = 60, int timeout = 20000) {
    QNetworkAccessManager network;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = network.post(request, QJsonDocument(list()).toJson());
        QTimer::singleShot(timeout, reply, &QNetworkReply::abort);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool listed =
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
            reply->error() == QNetworkReply::NoError;
        times.push_back(listed ? double(clock.nsecsElapsed()) / 1e6 : double(timeout));
        reply->deleteLater();
        if (!listed) break;
    }
    std::sort(times.begin(), times.end());
    return times.at(size_t(double(times.size() - 1) * 0.99));
}

// An account made directly, with a session of its own: no password is hashed.
struct Direct {
    QString token;
    qint64 id = 0;
};

Direct DirectAccount(Store& store, const QString& email) {
    Direct made{NewToken()};
    const std::optional<qint64> id = store.createAccount(email, "unused");
    if (id && store.setVerified(*id) && store.addSession(SecretHash(made.token), *id, 1e12))
        made.id = *id;
    return made;
}

// Gives the account count clips, c0 to c<count - 1> in order, with texts of
// so many bytes, in one statement, and count as its revision.
bool FillAccount(const QString& url, qint64 account, int count, int textBytes) {
    bool ok = false;
    {
        QSqlDatabase db = OpenBeside(url, QStringLiteral("fill"));
        QSqlQuery q(db);
        ok = q.prepare(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n"
            " WHERE i + 1 < CAST(? AS INTEGER))"
            " INSERT INTO clips (account, board, id, value, position, size)"
            " SELECT CAST(? AS BIGINT), '', 'c' || i,"
            " '{\"id\":\"c' || i || '\",\"text\":\"' || CAST(? AS TEXT) || '\"}', i + 1, 0"
            " FROM n"));
        q.addBindValue(count);
        q.addBindValue(account);
        q.addBindValue(QString(textBytes, u'x'));
        ok = ok && q.exec() &&
             q.exec(QStringLiteral("UPDATE accounts SET revision = %1 WHERE id = %2")
                        .arg(count)
                        .arg(account));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// Whether some connection to the database, other than this one, holds a
// snapshot of it: a read under way, or a transaction.
bool SnapshotHeld(const QString& url) {
    bool held = true;
    {
        QSqlDatabase db = OpenBeside(url, QStringLiteral("snapshot"));
        QSqlQuery q(db);
        // SQLite cannot empty its log while a reader is on an older snapshot.
        if (url.startsWith(u"sqlite:")
                ? q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))
                : q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity"
                                        " WHERE datname = current_database()"
                                        " AND pid <> pg_backend_pid()"
                                        " AND backend_xmin IS NOT NULL")))
            held = !q.next() || q.value(0).toInt() != 0;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("snapshot"));
    return held;
}

// A client on an address of its own, 127.0.0.n, over HTTPS for an https
// url. One that leaves answers unread has the system's buffers for it kept
// small from the start, so that what it does not read stays with the server.
std::unique_ptr<QTcpSocket> ClientFrom(int n, const QUrl& url, bool unread = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    if (unread) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + quint32(n));
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(url.port()));
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    auto secure = url.scheme() == u"https" ? std::make_unique<QSslSocket>() : nullptr;
    std::unique_ptr<QTcpSocket> socket =
        secure ? std::unique_ptr<QTcpSocket>(secure.release()) : std::make_unique<QTcpSocket>();
    if (unread) socket->setReadBufferSize(4096);
    socket->setSocketDescriptor(fd);
    if (auto* tls = qobject_cast<QSslSocket*>(socket.get())) {
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->startClientEncryption();
    }
    return socket;
}

// A request's head for a body of so many bytes, as it goes on the wire.
QByteArray RequestHead(qint64 length, const QString& token = QString(),
                       const QByteArray& headers = {}) {
    return "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
           (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token.toLatin1() + "\r\n") +
           headers + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

QByteArray ListRequest(const QString& token) {
    const QByteArray body = QJsonDocument(list()).toJson(QJsonDocument::Compact);
    return RequestHead(body.size(), token) + body;
}

// The answer's status, once its line has come.
int StatusOf(QTcpSocket& socket) {
    const QByteArray line = socket.peek(12);
    return line.size() == 12 && line.startsWith("HTTP/1.1 ") ? line.mid(9).toInt() : 0;
}

// The JSON object of a whole chunked answer; empty when it broke off.
QJsonObject Dechunked(const QByteArray& raw) {
    qsizetype at = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.1 200") || at < 0) return {};
    QByteArray body;
    for (at += 4;;) {
        const qsizetype line = raw.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype size = line < 0 ? 0 : raw.mid(at, line - at).toLongLong(&ok, 16);
        if (!ok) return {};
        if (size == 0) break;
        body += raw.mid(line + 2, size);
        at = line + 2 + size + 2;
    }
    return QJsonDocument::fromJson(body).object();
}

// The answers the clients, all at once, read to their ends as fast as they come.
std::vector<QJsonObject> ReadToEnd(const std::vector<QTcpSocket*>& clients) {
    std::vector<QByteArray> raw(clients.size());
    QEventLoop loop;
    size_t open = clients.size();
    for (size_t i = 0; i < clients.size(); ++i) {
        QTcpSocket* client = clients[i];
        client->setReadBufferSize(0);
        client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        const auto take = [client, &raw, i] { raw[i] += client->readAll(); };
        QObject::connect(client, &QTcpSocket::readyRead, &loop, take);
        QObject::connect(client, &QTcpSocket::disconnected, &loop, [&, take] {
            take();
            if (--open == 0) loop.quit();
        });
        take();
        if (client->state() == QAbstractSocket::UnconnectedState) --open;
    }
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (open > 0) loop.exec();
    std::vector<QJsonObject> answers;
    for (size_t i = 0; i < clients.size(); ++i)
        answers.push_back(Dechunked(raw[i] + clients[i]->readAll()));
    return answers;
}

// A mail server on a thread of its own that takes seconds over each message.
class SlowMailServer {
  public:
    explicit SlowMailServer(int seconds) : seconds_(seconds) {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] {
            for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0;)
                converse(client);
        });
    }
    ~SlowMailServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    QUrl url() const { return QUrl(QStringLiteral("smtp://127.0.0.1:%1").arg(port_)); }
    int taken() const { return taken_; }

  private:
    void converse(int client) {
        auto say = [&](const char* line) {
            [[maybe_unused]] const ssize_t n = ::write(client, line, std::strlen(line));
        };
        say("220 slow\r\n");
        QByteArray pending;
        bool inData = false;
        char buffer[4096];
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, n);
            for (qsizetype end; (end = pending.indexOf("\r\n")) >= 0;) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 2);
                if (inData) {
                    if (line != ".") continue;
                    inData = false;
                    std::this_thread::sleep_for(std::chrono::seconds(seconds_));
                    ++taken_;
                    say("250 queued\r\n");
                } else if (line.startsWith("EHLO")) {
                    say("250-slow\r\n250 8BITMIME\r\n");
                } else if (line.startsWith("DATA")) {
                    inData = true;
                    say("354 go ahead\r\n");
                } else if (line.startsWith("QUIT")) {
                    say("221 bye\r\n");
                    break;
                } else {
                    say("250 ok\r\n");
                }
            }
        }
        ::close(client);
    }

    int seconds_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<int> taken_ = 0;
    std::thread thread_;
};

} // namespace

class TestServer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(InitCrypto()); }

    void protocol_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("fields"); // answer keys, sorted
        auto row = [](const char* name, const char* body, bool token, int status,
                      QStringList fields) {
            QTest::newRow(name) << QByteArray(body) << token << status << fields;
        };
        const QStringList error{QStringLiteral("error")};
        const QStringList ok{QStringLiteral("ok")};
        row("junk", "not json", false, 400, error);
        row("an array", "[1,2]", false, 400, error);
        row("unknown action", R"({"action":"dance"})", true, 400, error);
        row("short password", R"({"action":"register","email":"a@b.c","password":"short"})", false,
            400, error);
        row("no address", R"({"action":"register","email":"nobody","password":"long enough"})",
            false, 400, error);
        // As for a new address: nobody learns which addresses have accounts.
        row("address taken",
            R"({"action":"register","email":"ME@example.org","password":"x23456789012"})", false,
            200, {QStringLiteral("email"), QStringLiteral("verificationRequired")});
        row("wrong password",
            R"({"action":"login","email":"me@example.org","password":"nope nope"})", false, 401,
            error);
        row("list signed out", R"({"action":"list","revision":""})", false, 401, error);
        row("list", R"({"action":"list","revision":""})", true, 200,
            {QStringLiteral("objects"), QStringLiteral("revision"), QStringLiteral("settings")});
        row("list at the current revision", R"({"action":"list","revision":"1"})", true, 200,
            {QStringLiteral("revision")});
        row("save", R"({"action":"save","id":"c2","board":"","value":{"id":"c2"}})", true, 200, ok);
        row("save without a board", R"({"action":"save","id":"c7","value":{"id":"c7"}})", true, 200,
            ok);
        row("save without id", R"({"action":"save","id":"","board":"","value":{}})", true, 400,
            error);
        row("save without value", R"({"action":"save","id":"c3","board":""})", true, 400, error);
        row("save to a new board", R"({"action":"save","id":"c4","board":"team","value":{}})", true,
            200, {QStringLiteral("code"), QStringLiteral("ok")});
        row("delete from a board nobody made", R"({"action":"delete","id":"c4","board":"nil"})",
            true, 200, ok);
        row("a NUL in a board name", R"({"action":"save","id":"c6","board":"a\u0000b","value":{}})",
            true, 400, error);
        row("a board name too long",
            qPrintable(QStringLiteral(R"({"action":"save","id":"c5","board":"%1","value":{}})")
                           .arg(QString(201, u'b'))),
            true, 400, error);
        row("delete what is not there", R"({"action":"delete","id":"zz","board":""})", true, 200,
            ok);
        row("settings", R"({"action":"saveSettings","settings":{"retention":7}})", true, 200, ok);
        row("settings not a dictionary", R"({"action":"saveSettings","settings":7})", true, 400,
            error);
        row("reset for anyone", R"({"action":"requestPasswordReset","email":"who@ever.org"})",
            false, 200, ok);
        row("logout signed out", R"({"action":"logout"})", false, 200, ok);
    }

    void protocol() {
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(QStringList, fields);
        Running s;
        const QString token = s.signedIn();
        QCOMPARE(post(s.url, save(QStringLiteral("c1"), QStringLiteral("first")), token).status,
                 200);
        const Reply reply = postBytes(s.url, body, withToken ? token : QString());
        QCOMPARE(reply.status, status);
        QStringList keys = reply.body.keys();
        keys.sort();
        QCOMPARE(keys, fields);
        if (reply.body.contains(QStringLiteral("error")))
            QVERIFY(!reply.body.value(QStringLiteral("error")).toString().isEmpty());
    }

    void tooLargeABody() {
        Running s;
        const QByteArray big =
            "{\"action\":\"list\",\"pad\":\"" + QByteArray(LargestBody, 'x') + "\"}";
        const Reply reply = postBytes(s.url, big);
        QCOMPARE(reply.status, 413);
        QVERIFY(reply.body.contains(QStringLiteral("error")));
    }

    // Every request is bounded before it is read, in size and in time: a
    // client that sends too much or too slowly is answered or dropped, and
    // holds nothing for long.
    void everyRequestIsBounded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("status"); // empty: closed without an answer
        QTest::addColumn<int>("within");        // ms
        const QByteArray post = "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\n";
        auto with = [&](const QByteArray& rest) { return QByteArray(post + rest); };
        QTest::newRow("a head that never ends") << post << QByteArray("408") << 1500;
        QTest::newRow("a head too large")
            << QByteArray("GET / HTTP/1.1\r\nX-Pad: " + QByteArray(20000, 'a')) << QByteArray("431")
            << 1000;
        QTest::newRow("a gigabyte declared")
            << with("Content-Length: 1073741824\r\n\r\n") << QByteArray("413") << 1000;
        QTest::newRow("a length with a sign")
            << with("Content-Length: +5\r\n\r\nhello") << QByteArray("400") << 1000;
        QTest::newRow("two lengths") << with("Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!")
                                     << QByteArray("400") << 1000;
        QTest::newRow("a length and chunks")
            << with("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << QByteArray("400") << 1000;
        // What a proxy in front might read differently is refused.
        QTest::newRow("a folded header")
            << with("Content-Length: 5\r\n Content-Length: 6\r\n\r\nhello!") << QByteArray("400")
            << 1000;
        QTest::newRow("a space before the colon")
            << with("Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n") << QByteArray("400") << 1000;
        QTest::newRow("a bare line feed")
            << with("Content-Length: 2\nX: y\r\n\r\n{}") << QByteArray("400") << 1000;
        QTest::newRow("a NUL in a header")
            << with(QByteArray("Content-Length: 17\r\nX-Name: a\0b\r\n\r\n{\"action\":\"list\"}",
                               52))
            << QByteArray("400") << 1000;
        QTest::newRow("an empty length")
            << with("Content-Length:\r\n\r\n") << QByteArray("400") << 1000;
        QTest::newRow("a chunk size with a prefix")
            << with("Transfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n") << QByteArray("400")
            << 1000;
        QTest::newRow("chunks past the limit")
            << with("Transfer-Encoding: chunked\r\n\r\n1000001\r\n") << QByteArray("413") << 1000;
        QTest::newRow("a body that stops coming")
            << with("Content-Length: 100\r\n\r\n{\"action\"") << QByteArray() << 2500;
        QTest::newRow("no request at all") << QByteArray() << QByteArray() << 1500;
        // Answered, then kept for the next request only so long.
        QTest::newRow("an idle kept connection")
            << QByteArray("GET /reset?token=x HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("400")
            << 2500;
    }
    void everyRequestIsBounded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, status);
        QFETCH(int, within);
        HttpLimits http;
        http.bounds.headTime = 500;
        http.bounds.paceGrace = 500;
        http.bounds.idleTime = 1000;
        Running s({}, {}, {}, http);
        const Exchange got = exchange(s.url, bytes, within + 2000);
        QVERIFY2(got.milliseconds >= 0, got.answer.constData());
        QVERIFY2(got.milliseconds <= within, qPrintable(QString::number(got.milliseconds)));
        if (status.isEmpty())
            QVERIFY2(got.answer.isEmpty(), got.answer.constData());
        else
            QVERIFY2(got.answer.startsWith(QByteArray(QByteArray("HTTP/1.1 ") + status)),
                     got.answer.constData());
        // The service still answers everyone else.
        QCOMPARE(post(s.url, list()).status, 401);
    }

    // A list read a trickle at a time would hold the worker that streams it
    // for as long as the client likes: it must be taken at the pace asked of
    // bodies, or it is broken off.
    void aListTakenByATrickleIsBrokenOff() {
        HttpLimits http;
        http.bounds.paceGrace = 500;
        http.bounds.paceRate = 4 * 1024 * 1024; // past what the system buffers
        Running s({}, {}, {}, http);
        const QString token = s.signedIn();
        const QString megabyte(1024 * 1024, QLatin1Char('x'));
        for (int i = 0; i < 24; ++i)
            QCOMPARE(post(s.url, save(QString::number(i), megabyte), token).status, 200);
        QTcpSocket raw;
        raw.setReadBufferSize(4096);
        raw.connectToHost(QHostAddress::LocalHost, quint16(s.url.port()));
        QVERIFY(raw.waitForConnected(5000));
        const QByteArray body = QJsonDocument(list()).toJson(QJsonDocument::Compact);
        raw.write("POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                  token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n" + body);
        // 80 KiB a second for three seconds: the whole list would take five minutes.
        qint64 taken = 0;
        for (int i = 0; i < 60; ++i) {
            QTest::qWait(50);
            taken += raw.read(4096).size();
        }
        // Then everything still to come, at once: the answer was broken off,
        // so the client has less than the list and no connection.
        raw.setReadBufferSize(0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                taken += raw.readAll().size();
                return raw.state() == QAbstractSocket::UnconnectedState;
            },
            10000));
        QVERIFY2(taken > 0 && taken < 24 * 1024 * 1024, qPrintable(QString::number(taken)));
        QCOMPARE(post(s.url, list(), token).status, 200);
    }

    // Damaged requests, fifty at a time on connections of their own: each is
    // answered with a status line or closed within the bounds, and the
    // service answers others throughout.
    void anyBytesGetAnAnswerOrAClose() {
        HttpLimits http;
        http.bounds.headTime = 300;
        http.bounds.paceGrace = 300;
        http.bounds.idleTime = 300;
        Running s({}, {}, {}, http);
        const QList<QByteArray> seeds = {
            "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nContent-Length: 31\r\nConnection: close\r\n"
            "\r\n{\"action\":\"list\",\"revision\":\"\"}",
            "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5;a=b\r\n{\"a\":\r\n3\r\n1}\n\r\n0\r\nX-T: 1\r\n\r\n",
            "GET /reset?token=abc%20def HTTP/1.0\r\nExpect: 100-continue\r\n\r\n",
            "POST /reset HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 9\r\n\r\ntoken=abc"};
        static constexpr char letters[] = "\r\n :;0123456789aAfF-\x00\xff";
        const QByteArray alphabet(letters, sizeof letters - 1); // the NUL inside counts
        QRandomGenerator random(26);
        for (int batch = 0; batch < 4; ++batch) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            std::vector<QByteArray> answers(50);
            for (int i = 0; i < 50; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress::LocalHost, quint16(s.url.port()));
                const QByteArray bytes =
                    Mutated(seeds.at(random.bounded(int(seeds.size()))), random, alphabet, 6, 4);
                QTcpSocket* raw = socket.get();
                connect(raw, &QTcpSocket::connected, raw, [raw, bytes] { raw->write(bytes); });
                connect(raw, &QTcpSocket::readyRead, raw,
                        [raw, &answers, i] { answers[size_t(i)] += raw->readAll(); });
                sockets.push_back(std::move(socket));
            }
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::all_of(sockets.begin(), sockets.end(), [](const auto& socket) {
                        return socket->state() == QAbstractSocket::UnconnectedState;
                    });
                },
                5000));
            for (const QByteArray& answer : answers)
                QVERIFY2(answer.isEmpty() ||
                             QRegularExpression(QStringLiteral("^HTTP/1\\.1 \\d{3} "))
                                 .match(QString::fromLatin1(answer))
                                 .hasMatch(),
                         answer.left(80).constData());
            QCOMPARE(post(s.url, list()).status, 401);
        }
    }

    // A chunked body is read as any other, and a client that sends its body
    // only after "100 Continue" gets it.
    void chunkedAndExpectingBodiesAreRead() {
        Running s;
        const QByteArray body = R"({"action":"list","revision":""})";
        const QByteArray chunked = "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n" +
                                   QByteArray::number(10, 16) + "\r\n" + body.left(10) + "\r\n" +
                                   QByteArray::number(body.size() - 10, 16) + ";x=y\r\n" +
                                   body.mid(10) + "\r\n0\r\n\r\n";
        const Exchange got = exchange(s.url, chunked);
        QVERIFY2(got.answer.startsWith("HTTP/1.1 401"), got.answer.constData());
        const QByteArray expecting = "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                     "Expect: 100-continue\r\nContent-Length: " +
                                     QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const Exchange continued = exchange(s.url, expecting);
        QVERIFY2(continued.answer.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401"),
                 continued.answer.constData());
    }

    // Sign-in tries count per client: behind a trusted proxy the client is
    // the address it forwards; from anyone else the header counts for nothing.
    void forwardedAddressesCountOnlyFromTrustedProxies_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("from the trusted proxy") << true;
        QTest::newRow("from anyone else") << false;
    }
    void forwardedAddressesCountOnlyFromTrustedProxies() {
        QFETCH(bool, trusted);
        Limits limits;
        limits.attempts = 2;
        Running s(limits);
        if (trusted) s.server.trustProxies({QHostAddress::LocalHost});
        auto login = [&](const char* email, const QByteArray& forwarded) {
            return postBytes(s.url,
                             QJsonDocument(
                                 QJsonObject{{QStringLiteral("action"), QStringLiteral("login")},
                                             {QStringLiteral("password"), QStringLiteral("wrong")},
                                             {QStringLiteral("email"), QString::fromLatin1(email)}})
                                 .toJson(QJsonDocument::Compact),
                             QString(), {}, {{"X-Forwarded-For", forwarded}})
                .status;
        };
        QCOMPARE(login("a@example.org", "203.0.113.1"), 401);
        QCOMPARE(login("b@example.org", "203.0.113.1"), 401);
        // The first client has used up its tries; another behind the same proxy has not.
        QCOMPARE(login("c@example.org", "203.0.113.1"), 429);
        QCOMPARE(login("d@example.org", "203.0.113.2"), trusted ? 401 : 429);
        // An address the client put in front of the proxy's own changes nothing.
        QCOMPARE(login("e@example.org", "203.0.113.2, 203.0.113.1"), 429);
    }

    void signingUp() {
        Limits limits;
        limits.attempts = 20; // the wrong codes below count as tries
        Running s(limits);
        const QJsonObject who{{QStringLiteral("email"), QStringLiteral("  New@Example.ORG ")},
                              {QStringLiteral("password"), QStringLiteral("correct horse")}};
        auto ask = [&](const char* action, const QJsonObject& extra = {}) {
            QJsonObject request = who;
            request.insert(QStringLiteral("action"), QString::fromLatin1(action));
            for (auto it = extra.begin(); it != extra.end(); ++it)
                request.insert(it.key(), it.value());
            return post(s.url, request);
        };
        const Reply registered = ask("register");
        QCOMPARE(registered.body.value(QStringLiteral("verificationRequired")).toBool(), true);
        QCOMPARE(registered.body.value(QStringLiteral("email")).toString(),
                 QStringLiteral("new@example.org"));
        // Signing in before verifying mails a new code and says so again.
        const QString first = codeIn(s.outbox());
        QVERIFY(ask("login").body.value(QStringLiteral("verificationRequired")).toBool());
        const QString code = codeIn(s.outbox());
        QVERIFY(code != first || code.size() == 8);
        // Wrong codes count; the fifth uses the code up.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(
                ask("verifyEmail", {{QStringLiteral("code"), QStringLiteral("00000000")}}).status,
                400);
        QVERIFY(!ask("verifyEmail", {{QStringLiteral("code"), code}})
                     .body.value(QStringLiteral("verified"))
                     .toBool());
        ask("login");
        const Reply verified = ask("verifyEmail", {{QStringLiteral("code"), codeIn(s.outbox())}});
        QVERIFY(verified.body.value(QStringLiteral("verified")).toBool());
        const Reply in = ask("login");
        const QString token = in.body.value(QStringLiteral("token")).toString();
        QCOMPARE(token.size(), 43); // 256 bits
        QCOMPARE(in.body.value(QStringLiteral("email")).toString(),
                 QStringLiteral("new@example.org"));
        // Neither the token nor the password is kept in the clear.
        if (PostgresBase.isEmpty()) {
            QFile db(s.folder.filePath(QStringLiteral("db")));
            QVERIFY(db.open(QIODevice::ReadOnly));
            QFile wal(db.fileName() + QStringLiteral("-wal"));
            wal.open(QIODevice::ReadOnly);
            const QByteArray stored = db.readAll() + wal.readAll();
            QVERIFY(!stored.contains(token.toLatin1()));
            QVERIFY(!stored.contains("correct horse"));
        }

        // The same answer for an unknown address and a wrong password.
        const Reply unknown =
            post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                         {QStringLiteral("email"), QStringLiteral("x@y.z")},
                         {QStringLiteral("password"), QStringLiteral("12345678")}});
        const Reply wrong =
            ask("login", {{QStringLiteral("password"), QStringLiteral("12345678")}});
        QCOMPARE(unknown.status, wrong.status);
        QCOMPARE(unknown.body, wrong.body);

        // Logging out ends the session.
        QCOMPARE(post(s.url, {{QStringLiteral("action"), QStringLiteral("logout")}}, token).status,
                 200);
        QCOMPARE(post(s.url, list(), token).status, 401);
    }

    void revisionsAndLists() {
        Running s;
        const QString a = s.signedIn();
        const QString b = s.signedIn(); // a second computer on the same account
        QCOMPARE(post(s.url, list(), a).body.value(QStringLiteral("revision")).toString(),
                 QStringLiteral("0"));
        int last = 0;
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(post(s.url, save(QStringLiteral("c%1").arg(i % 3), QString::number(i)),
                          i % 2 ? a : b)
                         .status,
                     200);
            const int revision =
                post(s.url, list(), a).body.value(QStringLiteral("revision")).toString().toInt();
            QVERIFY(revision > last);
            last = revision;
        }
        const QJsonObject fromA = post(s.url, list(), a).body;
        QCOMPARE(fromA, post(s.url, list(), b).body);
        const QJsonArray clips = fromA.value(QStringLiteral("objects")).toArray();
        QCOMPARE(clips.size(), 3); // saved by id, replaced in place
        QCOMPARE(clips.at(0).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("3"));
        post(s.url,
             {{QStringLiteral("action"), QStringLiteral("delete")},
              {QStringLiteral("id"), QStringLiteral("c1")},
              {QStringLiteral("board"), QString()}},
             a);
        QCOMPARE(post(s.url, list(), b).body.value(QStringLiteral("objects")).toArray().size(), 2);
        // Another account sees none of it.
        const QString other = s.signedIn(QStringLiteral("other@example.org"));
        QCOMPARE(post(s.url, list(), other).body.value(QStringLiteral("objects")).toArray().size(),
                 0);
    }

    void pinboards() {
        Running s;
        const QString owner = s.signedIn(QStringLiteral("owner@example.org"));
        const QString editor = s.signedIn(QStringLiteral("editor@example.org"));
        const QString viewer = s.signedIn(QStringLiteral("viewer@example.org"));
        auto toBoard = [](const char* action, const QString& id) {
            QJsonObject request = save(id, id);
            request.insert(QStringLiteral("action"), QString::fromLatin1(action));
            request.insert(QStringLiteral("board"), QStringLiteral("Team"));
            return request;
        };
        auto boardClips = [&](const QString& token) {
            QJsonObject roles;
            for (const QJsonValue& clip :
                 post(s.url, list(), token).body.value(QStringLiteral("objects")).toArray())
                if (clip[QStringLiteral("board")] == QStringLiteral("Team"))
                    roles.insert(clip[QStringLiteral("id")].toString(),
                                 clip[QStringLiteral("role")]);
            return roles;
        };

        // The first save to a new name makes the board and hands out a code.
        const Reply made = post(s.url, toBoard("save", QStringLiteral("b1")), owner);
        QCOMPARE(made.status, 200);
        const QString code = made.body.value(QStringLiteral("code")).toString();
        QCOMPARE(code.size(), 8);
        for (QChar c : code)
            QVERIFY2(InvitationAlphabet.contains(c), qPrintable(code));
        QCOMPARE(boardClips(owner), (QJsonObject{{QStringLiteral("b1"), QStringLiteral("owner")}}));
        // Someone else's board is closed to whoever holds no code.
        QCOMPARE(post(s.url, toBoard("save", QStringLiteral("b2")), editor).status, 403);
        QCOMPARE(post(s.url, toBoard("delete", QStringLiteral("b1")), editor).status, 403);
        QVERIFY(boardClips(editor).isEmpty());

        // The code works once, whichever way it is typed.
        QVERIFY(s.service.join(QStringLiteral("Editor@example.org"), code.toLower().insert(4, u'-'))
                    .ok);
        QVERIFY(!s.service.join(QStringLiteral("viewer@example.org"), code).ok);
        const QString seen = post(s.url, list(), owner).body[QStringLiteral("revision")].toString();
        QCOMPARE(post(s.url, toBoard("save", QStringLiteral("b2")), editor).status, 200);
        // A member's change reaches the others' next list.
        QVERIFY(post(s.url, list(seen), owner).body.contains(QStringLiteral("objects")));
        QCOMPARE(boardClips(owner), (QJsonObject{{QStringLiteral("b1"), QStringLiteral("owner")},
                                                 {QStringLiteral("b2"), QStringLiteral("owner")}}));
        QCOMPARE(boardClips(editor),
                 (QJsonObject{{QStringLiteral("b1"), QStringLiteral("editor")},
                              {QStringLiteral("b2"), QStringLiteral("editor")}}));

        // A viewer sees the clips and may change none of them.
        const Service::Outcome invited =
            s.service.invite(QStringLiteral("Team"), QStringLiteral("viewer"));
        QVERIFY(invited.ok);
        QVERIFY(s.service.join(QStringLiteral("viewer@example.org"), invited.text.trimmed()).ok);
        QCOMPARE(boardClips(viewer).value(QStringLiteral("b1")).toString(),
                 QStringLiteral("viewer"));
        QCOMPARE(post(s.url, toBoard("save", QStringLiteral("b3")), viewer).status, 403);
        QCOMPARE(post(s.url, toBoard("delete", QStringLiteral("b1")), viewer).status, 403);
        // An editor's delete is everyone's.
        QCOMPARE(post(s.url, toBoard("delete", QStringLiteral("b1")), editor).status, 200);
        QCOMPARE(boardClips(viewer).keys(), QStringList{QStringLiteral("b2")});
        // Board clips stay out of the personal history.
        QCOMPARE(post(s.url, save(QStringLiteral("b2"), QStringLiteral("mine")), owner).status,
                 200);
        QCOMPARE(boardClips(owner).keys(), QStringList{QStringLiteral("b2")});
        QVERIFY(!s.service.invite(QStringLiteral("Team"), QStringLiteral("owner")).ok);
        QVERIFY(!s.service.invite(QStringLiteral("Nobody’s"), QStringLiteral("viewer")).ok);
    }

    void administrationFromTheCommandLine() {
        Running s;
        const QString owner = s.signedIn(QStringLiteral("owner@example.org"));
        s.signedIn(QStringLiteral("guest@example.org"));
        QCOMPARE(post(s.url,
                      {{QStringLiteral("action"), QStringLiteral("save")},
                       {QStringLiteral("id"), QStringLiteral("c1")},
                       {QStringLiteral("board"), QStringLiteral("Recipes")},
                       {QStringLiteral("value"), QJsonObject{}}},
                      owner)
                     .status,
                 200);
        // Exit status, then what it printed.
        auto server = [&](const QStringList& arguments) {
            const Ran ran = RunServer(arguments + QStringList{QStringLiteral("--db"), s.database});
            return std::pair(ran.status, ran.said);
        };
        const auto [invited, code] = server({QStringLiteral("invite"), QStringLiteral("Recipes"),
                                             QStringLiteral("--role"), QStringLiteral("viewer")});
        QCOMPARE(invited, 0);
        QCOMPARE(code.trimmed().size(), 8);
        const auto joined =
            server({QStringLiteral("join"), QStringLiteral("guest@example.org"), code.trimmed()});
        QCOMPARE(joined.first, 0);
        QVERIFY2(joined.second.contains(QStringLiteral("viewer")), qPrintable(joined.second));
        const auto again =
            server({QStringLiteral("join"), QStringLiteral("guest@example.org"), code.trimmed()});
        QCOMPARE(again.first, 1);
        QVERIFY2(again.second.contains(QStringLiteral("used")), qPrintable(again.second));
        QCOMPARE(server({QStringLiteral("boards"), QStringLiteral("guest@example.org")}),
                 std::pair(0, QStringLiteral("Recipes\tviewer\t2 members\t1 clips\n")));
        QCOMPARE(server({QStringLiteral("invite"), QStringLiteral("Recipes"),
                         QStringLiteral("--role"), QStringLiteral("admin")})
                     .first,
                 1);
        QCOMPARE(server({QStringLiteral("boards")}).first, 2);

        // A member who leaves loses the board's clips at its next list; so do
        // all members when the board goes.
        const QString guest = SignedIn(s.url, s.outbox(), QStringLiteral("guest@example.org"));
        auto boardClips = [&](const QString& token) {
            int count = 0;
            for (const QJsonValue& clip :
                 post(s.url, list(), token).body.value(QStringLiteral("objects")).toArray())
                count += clip[QStringLiteral("board")] == QStringLiteral("Recipes");
            return count;
        };
        QCOMPARE(boardClips(guest), 1);
        const QString seen = post(s.url, list(), guest).body[QStringLiteral("revision")].toString();
        QCOMPARE(server({QStringLiteral("remove-member"), QStringLiteral("Recipes"),
                         QStringLiteral("owner@example.org")})
                     .first,
                 1); // the owner deletes the board instead
        QCOMPARE(server({QStringLiteral("remove-member"), QStringLiteral("Recipes"),
                         QStringLiteral("guest@example.org")})
                     .first,
                 0);
        QVERIFY(post(s.url, list(seen), guest).body.contains(QStringLiteral("objects")));
        QCOMPARE(boardClips(guest), 0);
        QCOMPARE(post(s.url,
                      {{QStringLiteral("action"), QStringLiteral("save")},
                       {QStringLiteral("id"), QStringLiteral("c2")},
                       {QStringLiteral("board"), QStringLiteral("Recipes")},
                       {QStringLiteral("value"), QJsonObject{}}},
                      guest)
                     .status,
                 403);
        QCOMPARE(boardClips(owner), 1);
        QCOMPARE(server({QStringLiteral("delete-board"), QStringLiteral("Recipes")}).first, 0);
        QCOMPARE(boardClips(owner), 0);
        QCOMPARE(server({QStringLiteral("delete-board"), QStringLiteral("Recipes")}).first, 1);
        // Its room is the owner's again: the name can be taken anew.
        QCOMPARE(post(s.url,
                      {{QStringLiteral("action"), QStringLiteral("save")},
                       {QStringLiteral("id"), QStringLiteral("c1")},
                       {QStringLiteral("board"), QStringLiteral("Recipes")},
                       {QStringLiteral("value"), QJsonObject{}}},
                      guest)
                     .status,
                 200);
    }

    // A command run by hand on a database the service does not serve would
    // find none of what it names and leave an empty database behind: it
    // says where it looked and changes nothing. Without --db it looks where
    // the systemd unit's service keeps its database, not in the folder it
    // is run from.
    void aCommandWhereNoServiceRunsSaysSo_data() {
        QTest::addColumn<QString>("where");
        // What it says on each back end; empty where the row does not apply.
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("postgres");
        QTest::newRow("no database there")
            << QStringLiteral("nothing") << QStringLiteral("there is no database at")
            << QStringLiteral("database \"nothing_here\" does not exist");
        QTest::newRow("a database the service never ran on")
            << QStringLiteral("empty") << QStringLiteral("holds no Tavo accounts")
            << QStringLiteral("holds no Tavo accounts");
        QTest::newRow("no database server there")
            << QStringLiteral("unreachable") << QString() << QStringLiteral("Connection refused");
        QTest::newRow("by default, on a computer without the unit")
            << QStringLiteral("default") << QStringLiteral("there is no database at") << QString();
    }
    void aCommandWhereNoServiceRunsSaysSo() {
        QFETCH(QString, where);
        QFETCH(QString, sqlite);
        QFETCH(QString, postgres);
        const bool onPostgres = !PostgresBase.isEmpty();
        const QString said = onPostgres ? postgres : sqlite;
        if (said.isEmpty()) QSKIP("not on this back end");
        QTemporaryDir folder;
        QString database; // empty: none given
        if (where == u"nothing") {
            database = onPostgres ? PostgresBase + QStringLiteral("/nothing_here")
                                  : QStringLiteral("sqlite:") +
                                        folder.filePath(QStringLiteral("nothing/tavo.db"));
        } else if (where == u"empty") {
            database = freshDatabase(folder);
            if (!onPostgres) QVERIFY(QFile(database.mid(7)).open(QIODevice::WriteOnly));
        } else if (where == u"unreachable") {
            database =
                QStringLiteral("postgres://postgres@127.0.0.1:%1/tavo").arg(Postgres::FreePort());
        } else if (QFileInfo::exists(QString::fromLatin1(DefaultDatabase).mid(7))) {
            QSKIP("this computer runs the service");
        }
        const QStringList given =
            database.isEmpty() ? QStringList() : QStringList{QStringLiteral("--db"), database};
        // Named whole: a file by its path, a PostgreSQL database by its address.
        const QString named = database.isEmpty() ? QString::fromLatin1(DefaultDatabase).mid(7)
                              : onPostgres       ? database
                                                 : database.mid(7);
        QTemporaryDir here;
        for (const QStringList& command :
             {QStringList{QStringLiteral("reset-password"), QStringLiteral("some-token"),
                          QStringLiteral("a new password")},
              QStringList{QStringLiteral("boards"), QStringLiteral("me@example.org")},
              QStringList{QStringLiteral("invite"), QStringLiteral("Recipes")},
              QStringList{QStringLiteral("join"), QStringLiteral("me@example.org"),
                          QStringLiteral("ABCDEFGH")},
              QStringList{QStringLiteral("remove-member"), QStringLiteral("Recipes"),
                          QStringLiteral("me@example.org")},
              QStringList{QStringLiteral("delete-board"), QStringLiteral("Recipes")}}) {
            const Ran ran = RunServer(command + given, here.path());
            QVERIFY2(ran.status == 1, qPrintable(command.first() + u": " + ran.said));
            QVERIFY2(ran.said.contains(said) && ran.said.contains(named),
                     qPrintable(command.first() + u": " + ran.said));
        }
        QCOMPARE(QDir(here.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        if (where == u"nothing" && !onPostgres)
            QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("nothing"))));
        if (where == u"empty") {
            QSqlDatabase db = OpenBeside(database, QStringLiteral("empty"));
            QVERIFY(db.isOpen());
            QCOMPARE(db.tables(), QStringList());
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("empty"));
        }
    }

    // The service the unit starts and the commands run by hand share a
    // database only while the unit leaves it to the program's default.
    void theUnitServesTheDefaultDatabase() {
        if (!PostgresBase.isEmpty()) QSKIP("the unit does not depend on the database");
        QFile unit(QStringLiteral(TAVO_SERVICE_UNIT));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QString start, state;
        for (const QString& line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
            if (line.startsWith(u"ExecStart=")) start = line;
            if (line.startsWith(u"StateDirectory=")) state = line.section(u'=', 1);
        }
        QVERIFY2(!start.isEmpty() && !start.contains(QStringLiteral("--db")), qPrintable(start));
        QCOMPARE(QFileInfo(QString::fromLatin1(DefaultDatabase).mid(7)).absolutePath(),
                 QStringLiteral("/var/lib/") + state);
    }

    // The unit keeps the service in a sandbox fit for a network service, as
    // systemd itself rates it.
    void theUnitIsSandboxed() {
        if (!PostgresBase.isEmpty()) QSKIP("the unit does not depend on the database");
        QProcess analyze;
        analyze.start(QStringLiteral("systemd-analyze"),
                      {QStringLiteral("security"), QStringLiteral("--offline=true"),
                       QStringLiteral("--no-pager"), QStringLiteral(TAVO_SERVICE_UNIT)});
        QVERIFY2(analyze.waitForFinished(30000), "systemd-analyze did not finish");
        const QString said = QString::fromUtf8(analyze.readAllStandardOutput());
        const auto level =
            QRegularExpression(QStringLiteral("Overall exposure level for [^:]+: ([0-9.]+)"))
                .match(said);
        QVERIFY2(level.hasMatch(), qPrintable(said));
        QVERIFY2(level.captured(1).toDouble() <= 2.0, qPrintable(level.captured(0)));
    }

    // The unit caps the service's memory, above what bodies in progress and
    // answers waiting for their clients may take together.
    void theUnitCapsMemoryAboveTheBounds() {
        if (!PostgresBase.isEmpty()) QSKIP("the unit does not depend on the database");
        QFile unit(QStringLiteral(TAVO_SERVICE_UNIT));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch cap =
            QRegularExpression(QStringLiteral("^MemoryMax=(\\d+)G$"),
                               QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(unit.readAll()));
        QVERIFY(cap.hasMatch());
        const HttpBounds bounds;
        QVERIFY(cap.captured(1).toLongLong() << 30 > bounds.largestBodies + bounds.largestAnswers);
    }

    // Without a reset page the mail names the command that sets a new
    // password: run as it stands, from any folder, it acts on the service's
    // database and asks for the password rather than take it on the
    // command line.
    void theResetMailNamesTheWholeCommand_data() {
        QTest::addColumn<QString>("folder"); // of the SQLite database, in the test's own
        QTest::addColumn<bool>("dash");      // the token starts with one
        QTest::newRow("as mailed") << QString() << false;
        QTest::newRow("a token that starts with a dash") << QString() << true;
        QTest::newRow("a database the shell would split")
            << QStringLiteral("it's a $HOME; (folder)") << false;
    }
    void theResetMailNamesTheWholeCommand() {
        QFETCH(QString, folder);
        QFETCH(bool, dash);
        QTemporaryDir mine;
        QString database;
        if (!folder.isEmpty()) {
            if (!PostgresBase.isEmpty()) QSKIP("a PostgreSQL address has no folder");
            database =
                QStringLiteral("sqlite:") + mine.filePath(folder + QStringLiteral("/tavo.db"));
        }
        Running s({}, database);
        s.signedIn();
        QCOMPARE(requestReset(s.url, s.outbox(), QStringLiteral("me@example.org")), 200);
        QString line =
            fromMail(s.outbox(), QStringLiteral("\\n([^\\r\\n]*reset-password[^\\r\\n]*)"));
        const QString mailed = resetTokenIn(s.outbox());
        QVERIFY2(!mailed.isEmpty(), qPrintable(line));
        if (dash) {
            // One token in 64 starts so; this one is made to.
            const QString token = u'-' + NewToken().mid(1);
            const Read<Account> account = s.store.account(QStringLiteral("me@example.org"));
            QVERIFY(account.found());
            QVERIFY(s.store.addReset(SecretHash(token), account->id,
                                     double(QDateTime::currentSecsSinceEpoch()) + 600));
            line.replace(mailed, token);
        }
        QTemporaryDir elsewhere;
        // Given no password it changes nothing, and the token still works.
        const Ran none = RunShell(line, elsewhere.path());
        QVERIFY2(none.status == 1 && none.said.contains(QStringLiteral("no new password")),
                 qPrintable(none.said));
        const Ran ran = RunShell(line, elsewhere.path(), "battery staple horse\n");
        QVERIFY2(ran.status == 0 && ran.said.contains(QStringLiteral("The password is changed")),
                 qPrintable(line + u'\n' + ran.said));
        QVERIFY2(!ran.said.contains(QStringLiteral("battery")), qPrintable(ran.said));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        QCOMPARE(post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                              {QStringLiteral("email"), QStringLiteral("me@example.org")},
                              {QStringLiteral("password"), QStringLiteral("battery staple horse")}})
                     .status,
                 200);
    }

    void accountsHaveRoomForSoMuch() {
        Limits limits;
        limits.records = 3;
        limits.bytes = 400;
        Running s(limits);
        const QString token = s.signedIn();
        for (const char* id : {"a", "b", "c"})
            QCOMPARE(post(s.url, save(QString::fromLatin1(id), QStringLiteral("x")), token).status,
                     200);
        const Reply full = post(s.url, save(QStringLiteral("d"), QStringLiteral("x")), token);
        QCOMPARE(full.status, 413);
        QVERIFY(full.body.contains(QStringLiteral("error")));
        // Replacing a clip takes no more room; a clip too large for what is left does.
        QCOMPARE(post(s.url, save(QStringLiteral("a"), QStringLiteral("y")), token).status, 200);
        QCOMPARE(post(s.url, save(QStringLiteral("a"), QString(400, u'z')), token).status, 413);
        QCOMPARE(post(s.url, list(), token).body.value(QStringLiteral("objects")).toArray().size(),
                 3);
    }

    // Saves that race each other for the last of the room take no more than
    // there is.
    void savesRacingForTheRoomTakeNoMore() {
        Limits limits;
        limits.records = 10;
        Running s(limits);
        const QString token = s.signedIn();
        std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
        int answered = 0, accepted = 0, full = 0;
        for (int i = 0; i < 64; ++i) {
            // Each manager keeps a few connections: many managers, many at once.
            if (i % 4 == 0) networks.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkRequest request(s.url);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
            QNetworkReply* reply = networks.back()->post(
                request, QJsonDocument(save(QString::number(i), QStringLiteral("x"))).toJson());
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                ++answered;
                accepted += status == 200;
                full += status == 413;
                reply->deleteLater();
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered, 64, 30000);
        QCOMPARE(accepted, 10);
        QCOMPARE(full, 54);
        QCOMPARE(post(s.url, list(), token).body.value(QStringLiteral("objects")).toArray().size(),
                 10);
    }

    // A clip's record names the clip it is: one naming another is refused,
    // and one naming none is given the id it is saved under.
    void aClipsRecordCarriesItsOwnId_data() {
        QTest::addColumn<QJsonValue>("named");
        QTest::addColumn<int>("status");
        QTest::newRow("its own") << QJsonValue(QStringLiteral("mine")) << 200;
        QTest::newRow("another clip's") << QJsonValue(QStringLiteral("theirs")) << 400;
        QTest::newRow("a number") << QJsonValue(7) << 400;
        QTest::newRow("none") << QJsonValue(QJsonValue::Undefined) << 200;
    }
    void aClipsRecordCarriesItsOwnId() {
        QFETCH(QJsonValue, named);
        QFETCH(int, status);
        Running s;
        const QString token = s.signedIn();
        QCOMPARE(post(s.url, save(QStringLiteral("theirs"), QStringLiteral("real")), token).status,
                 200);
        QJsonObject request = save(QStringLiteral("mine"), QStringLiteral("stand-in"));
        QJsonObject value = request.value(QStringLiteral("value")).toObject();
        if (named.isUndefined())
            value.remove(QStringLiteral("id"));
        else
            value.insert(QStringLiteral("id"), named);
        request.insert(QStringLiteral("value"), value);
        QCOMPARE(post(s.url, request, token).status, status);
        const QJsonArray clips =
            post(s.url, list(), token).body.value(QStringLiteral("objects")).toArray();
        QCOMPARE(clips.size(), status == 200 ? 2 : 1);
        for (const QJsonValue& clip : clips) {
            const QJsonObject record = clip.toObject();
            const QString text = record.value(QStringLiteral("text")).toString();
            QCOMPARE(record.value(QStringLiteral("id")).toString(),
                     text == u"real" ? QStringLiteral("theirs") : QStringLiteral("mine"));
        }
    }

    // Settings are a few keys, bounded in number and size, and they take
    // room as clips do.
    void settingsAreBoundedAndTakeRoom_data() {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("bytesEach");
        QTest::addColumn<int>("status");
        QTest::newRow("Tavo's seven") << 7 << 10 << 200;
        QTest::newRow("a few more") << 16 << 10 << 200;
        QTest::newRow("too many keys") << 17 << 1 << 413;
        QTest::newRow("too large") << 2 << 40'000 << 413;
        QTest::newRow("past the room left") << 2 << 300 << 413;
    }
    void settingsAreBoundedAndTakeRoom() {
        QFETCH(int, keys);
        QFETCH(int, bytesEach);
        QFETCH(int, status);
        Limits limits;
        limits.bytes = 1000;
        Running s(limits);
        const QString token = s.signedIn();
        QCOMPARE(post(s.url, save(QStringLiteral("a"), QString(500, u'x')), token).status, 200);
        QJsonObject settings;
        for (int i = 0; i < keys; ++i)
            settings.insert(QStringLiteral("key%1").arg(i), QString(bytesEach, u's'));
        QCOMPARE(post(s.url,
                      {{QStringLiteral("action"), QStringLiteral("saveSettings")},
                       {QStringLiteral("settings"), settings}},
                      token)
                     .status,
                 status);
        // Settings that were taken count against the room for clips.
        const int left = 1000 - 500 - 40 - (status == 200 ? keys * (bytesEach + 8) : 0);
        QCOMPARE(post(s.url, save(QStringLiteral("b"), QString(left + 20, u'y')), token).status,
                 413);
    }

    // Room is counted in the bytes a clip takes, four for each of these
    // characters, stored ones as well as the new one.
    void roomIsCountedInBytes() {
        Limits limits;
        limits.bytes = 1000;
        Running s(limits);
        const QString token = s.signedIn();
        const QString face = QStringLiteral("😀");
        QCOMPARE(post(s.url, save(QStringLiteral("a"), face.repeated(200)), token).status, 200);
        QCOMPARE(post(s.url, save(QStringLiteral("b"), face.repeated(50)), token).status, 413);
        // Deleting gives the room back.
        QCOMPARE(post(s.url,
                      {{QStringLiteral("action"), QStringLiteral("delete")},
                       {QStringLiteral("id"), QStringLiteral("a")},
                       {QStringLiteral("board"), QString()}},
                      token)
                     .status,
                 200);
        QCOMPARE(post(s.url, save(QStringLiteral("b"), face.repeated(50)), token).status, 200);
    }

    // Every member lists a board's clips: a value deeper than clients read
    // would stop the sync of all of them.
    void valuesNestAtMost64Deep_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("status");
        QTest::newRow("64") << 64 << 200;
        QTest::newRow("65") << 65 << 400;
        QTest::newRow("1,022") << 1022 << 400;
    }
    void valuesNestAtMost64Deep() {
        QFETCH(int, levels);
        QFETCH(int, status);
        Running s;
        const QString token = s.signedIn();
        QByteArray value = "{\"id\":\"deep\",\"x\":" + QByteArray("[").repeated(levels - 1) +
                           QByteArray("]").repeated(levels - 1) + "}";
        const QByteArray body = R"({"action":"save","id":"deep","board":"","value":)" + value + "}";
        QCOMPARE(postBytes(s.url, body, token).status, status);
        const QByteArray settings = R"({"action":"saveSettings","settings":)" + value + "}";
        QCOMPARE(postBytes(s.url, settings, token).status, status);
        QCOMPARE(post(s.url, list(), token).status, 200);
    }

    // A password reset is how a stolen password is taken back: every session
    // and every older reset link ends with it.
    void aPasswordResetEndsEverySession() {
        Running s;
        const QString stolen = s.signedIn();
        auto resetLink = [&] {
            requestReset(s.url, s.outbox(), QStringLiteral("me@example.org"));
            return resetTokenIn(s.outbox());
        };
        const QString older = resetLink();
        const QString link = resetLink();
        QVERIFY(!older.isEmpty() && older != link);
        QCOMPARE(s.service.resetPassword(link, QStringLiteral("a new password")),
                 Service::Reset::Changed);
        QCOMPARE(post(s.url, list(), stolen).status, 401);
        QCOMPARE(s.service.resetPassword(older, QStringLiteral("the thief's own")),
                 Service::Reset::Refused);
        const Reply in =
            post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                         {QStringLiteral("email"), QStringLiteral("me@example.org")},
                         {QStringLiteral("password"), QStringLiteral("a new password")}});
        QCOMPARE(in.status, 200);
    }

    void aSessionUnusedTooLongEnds() {
        Limits limits;
        limits.sessionLifetime = 1;
        Running s(limits);
        const QString token = s.signedIn();
        QCOMPARE(post(s.url, list(), token).status, 200);
        QTest::qWait(1500);
        QCOMPARE(post(s.url, list(), token).status, 401);
    }

    // Each kind of try has its limit per address and per client, whether the
    // address has an account or not.
    void triesAreLimited_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("left"); // after signing up took one of ten
        QTest::newRow("a code checked with guessed passwords")
            << QStringLiteral("verifyEmail") << 9;
        QTest::newRow("reset mails") << QStringLiteral("requestPasswordReset") << 3;
    }
    void triesAreLimited() {
        QFETCH(QString, action);
        QFETCH(int, left);
        Running s;
        s.signedIn(QStringLiteral("victim@example.org"));
        auto attempt = [&](const QString& email, int i) {
            return post(s.url, {{QStringLiteral("action"), action},
                                {QStringLiteral("email"), email},
                                {QStringLiteral("password"), QStringLiteral("guess %1").arg(i)},
                                {QStringLiteral("code"), QStringLiteral("12345678")}})
                .status;
        };
        for (int i = 0; i < left; ++i)
            QVERIFY(attempt(QStringLiteral("victim@example.org"), i) != 429);
        QCOMPARE(attempt(QStringLiteral("victim@example.org"), left), 429);
        // The client has used up its own count on that address.
        QCOMPARE(attempt(QStringLiteral("nobody@example.org"), 0), 429);
        if (action == u"requestPasswordReset") QTRY_COMPARE(mailsIn(s.outbox()), 1 + left);
    }

    // A client may close its side of the connection once its request is
    // sent, as some tools do: it still gets the whole answer, a list of many
    // pages too.
    void aHalfClosedRequestIsAnswered_data() {
        QTest::addColumn<int>("clips");
        QTest::newRow("an answer in one piece") << 1;
        QTest::newRow("a list of many pages") << 300;
    }
    void aHalfClosedRequestIsAnswered() {
        QFETCH(int, clips);
        Running s;
        const QString token = s.signedIn();
        const QString text(1000, u'x');
        for (int i = 0; i < clips; ++i)
            QCOMPARE(post(s.url, save(QStringLiteral("clip-%1").arg(i), text), token).status, 200);
        const Exchange answered = exchange(s.url, ListRequest(token), 20000, true);
        QVERIFY2(answered.milliseconds >= 0, answered.answer.left(300).constData());
        const qsizetype head = answered.answer.indexOf("\r\n\r\n");
        const QJsonObject listed =
            answered.answer.left(head).contains("Transfer-Encoding: chunked")
                ? Dechunked(answered.answer)
                : QJsonDocument::fromJson(answered.answer.mid(head + 4)).object();
        QCOMPARE(listed.value(QStringLiteral("objects")).toArray().size(), clips);
    }

    // Whether an address has an account shows neither in the answer to a
    // reset request nor in how long the answer takes: over many tries in a
    // random order, one for an address with an account is as likely to be
    // the slower of a pair as not.
    void aResetAnswersAsSoonForAnyAddress() {
        Limits limits;
        limits.resetMails = 1000;
        Running s(limits);
        s.signedIn(QStringLiteral("me@example.org"));
        QList<double> present, absent;
        QRandomGenerator order(41);
        QElapsedTimer clock;
        for (int i = 0; i < 400; ++i) {
            const bool has = order.bounded(2) == 1;
            const QString email = has ? QStringLiteral("me@example.org")
                                      : QStringLiteral("nobody%1@example.org").arg(i);
            clock.start();
            const Reply answer =
                post(s.url, {{QStringLiteral("action"), QStringLiteral("requestPasswordReset")},
                             {QStringLiteral("email"), email}});
            const double taken = double(clock.nsecsElapsed());
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, (QJsonObject{{QStringLiteral("ok"), true}}));
            (has ? present : absent).append(taken);
        }
        double slower = 0;
        for (double p : present)
            for (double a : absent)
                slower += p > a ? 1 : p == a ? 0.5 : 0;
        const double share = slower / double(present.size() * absent.size());
        QVERIFY2(share > 0.3 && share < 0.7, qPrintable(QString::number(share)));
        // The mails still go out, one for each try at the account.
        QTRY_COMPARE(mailsIn(s.outbox()), 1 + int(present.size()));
    }

    // Guesses at one account from many clients slow it down but never lock
    // its owner out: a right password from a client that has not failed at
    // it signs in. An IPv6 client counts by its /64.
    void guessesFromEverywhereLockNoOwnerOut() {
        Limits limits;
        limits.attempts = 3;
        limits.addressAttempts = 31; // the sign-up takes one
        Running s(limits);
        s.signedIn(QStringLiteral("owner@example.org"));
        s.signedIn(QStringLiteral("other@example.org"));
        auto login = [&](const char* email, const QString& password, const QString& client) {
            return s.service
                .handle({{QStringLiteral("action"), QStringLiteral("login")},
                         {QStringLiteral("email"), QString::fromLatin1(email)},
                         {QStringLiteral("password"), password}},
                        QString(), client)
                .status;
        };
        const QString guess = QStringLiteral("a guess");
        for (int client = 0; client < 10; ++client)
            for (int i = 0; i < 3; ++i)
                QCOMPARE(
                    login("owner@example.org", guess, QStringLiteral("203.0.113.%1").arg(client)),
                    401);
        // Past the account's count, a client has one try before it waits.
        QCOMPARE(login("owner@example.org", guess, QStringLiteral("198.51.100.7")), 401);
        QCOMPARE(login("owner@example.org", guess, QStringLiteral("198.51.100.7")), 429);
        QCOMPARE(login("owner@example.org", QStringLiteral("correct horse"),
                       QStringLiteral("192.0.2.1")),
                 200);
        // Addresses of one /64 share their count; the next /64 has its own.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(login("other@example.org", guess, QStringLiteral("2001:db8:1:2::%1").arg(i)),
                     401);
        QCOMPARE(login("other@example.org", guess, QStringLiteral("2001:db8:1:2:ffff::9")), 429);
        QCOMPARE(login("other@example.org", guess, QStringLiteral("2001:db8:1:3::1")), 401);
    }

    // A password changed while signed in: the old one and every other
    // session stop working; this one goes on.
    void aPasswordChangedWhileSignedIn() {
        Running s;
        const QString here = s.signedIn();
        const QString elsewhere = SignedIn(s.url, s.outbox(), QStringLiteral("me@example.org"));
        auto change = [&](const QString& current, const QString& fresh) {
            return post(s.url,
                        {{QStringLiteral("action"), QStringLiteral("changePassword")},
                         {QStringLiteral("password"), current},
                         {QStringLiteral("newPassword"), fresh}},
                        here)
                .status;
        };
        auto login = [&](const QString& password) {
            return post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                                {QStringLiteral("email"), QStringLiteral("me@example.org")},
                                {QStringLiteral("password"), password}})
                .status;
        };
        QCOMPARE(change(QStringLiteral("not the password"), QStringLiteral("a new password")), 403);
        QCOMPARE(change(QStringLiteral("correct horse"), QStringLiteral("short")), 400);
        QCOMPARE(post(s.url, list(), elsewhere).status, 200);
        QCOMPARE(change(QStringLiteral("correct horse"), QStringLiteral("a new password")), 200);
        QCOMPARE(post(s.url, list(), here).status, 200);
        QCOMPARE(post(s.url, list(), elsewhere).status, 401);
        QCOMPARE(login(QStringLiteral("correct horse")), 401);
        QCOMPARE(login(QStringLiteral("a new password")), 200);
    }

    // An account deleted goes with all it keeps: its clips, sessions and
    // memberships, and the pinboards it owns, which leave their members'
    // lists. Its address can then make a new account.
    void anAccountDeletedGoesWhole() {
        Running s;
        const QString leaving = s.signedIn(QStringLiteral("leaving@example.org"));
        const QString staying = s.signedIn(QStringLiteral("staying@example.org"));
        QCOMPARE(
            post(s.url, save(QStringLiteral("mine"), QStringLiteral("personal")), leaving).status,
            200);
        QJsonObject onBoard = save(QStringLiteral("shared"), QStringLiteral("on the board"));
        onBoard.insert(QStringLiteral("board"), QStringLiteral("Leaving's board"));
        const Reply made = post(s.url, onBoard, leaving);
        QCOMPARE(made.status, 200);
        QVERIFY(s.service
                    .join(QStringLiteral("staying@example.org"),
                          made.body.value(QStringLiteral("code")).toString())
                    .ok);
        QCOMPARE(
            post(s.url, list(), staying).body.value(QStringLiteral("objects")).toArray().size(), 1);
        const QJsonObject remove{{QStringLiteral("action"), QStringLiteral("deleteAccount")},
                                 {QStringLiteral("password"), QStringLiteral("wrong")}};
        QCOMPARE(post(s.url, remove, leaving).status, 403);
        QJsonObject confirmed = remove;
        confirmed.insert(QStringLiteral("password"), QStringLiteral("correct horse"));
        QCOMPARE(post(s.url, confirmed, leaving).status, 200);

        QCOMPARE(post(s.url, list(), leaving).status, 401);
        QCOMPARE(
            post(s.url, list(), staying).body.value(QStringLiteral("objects")).toArray().size(), 0);
        QVERIFY(!s.store.board(QStringLiteral("Leaving's board")).found());
        QVERIFY(!s.service.accounts().text.contains(QStringLiteral("leaving@example.org")));
        const QString again = s.signedIn(QStringLiteral("leaving@example.org"));
        QCOMPARE(post(s.url, list(), again).body.value(QStringLiteral("objects")).toArray().size(),
                 0);
    }

    // The administrator lists accounts and deletes one from the command line.
    void theAdministratorListsAndDeletesAccounts() {
        Running s;
        const QString token = s.signedIn(QStringLiteral("listed@example.org"));
        QCOMPARE(post(s.url, save(QStringLiteral("a"), QStringLiteral("x")), token).status, 200);
        auto run = [&](const QStringList& arguments, QString* said) {
            QProcess tool;
            tool.start(QStringLiteral(TAVO_SERVER_BINARY),
                       arguments + QStringList{QStringLiteral("--db"), s.database});
            tool.waitForFinished(20000);
            *said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
            return tool.exitCode();
        };
        QString said;
        QCOMPARE(run({QStringLiteral("accounts")}, &said), 0);
        QVERIFY2(said.contains(QStringLiteral("listed@example.org\tverified\t1 clips")),
                 qPrintable(said));
        QCOMPARE(
            run({QStringLiteral("delete-account"), QStringLiteral("nobody@example.org")}, &said),
            1);
        QCOMPARE(
            run({QStringLiteral("delete-account"), QStringLiteral("Listed@example.org")}, &said),
            0);
        QCOMPARE(post(s.url, list(), token).status, 401);
        QCOMPARE(run({QStringLiteral("accounts")}, &said), 0);
        QVERIFY2(!said.contains(QStringLiteral("listed@example.org")), qPrintable(said));
    }

    // A password try that waited for a thread longer than its client waits
    // for the answer is answered "busy" rather than hashed. (Every sign-in
    // of the other tests is one that did not wait so long.)
    void aTryWaitingPastItsClientIsNotHashed() {
        QTemporaryDir folder;
        MailOutbox mail(Mailer::toFolder(folder.filePath(QStringLiteral("outbox"))));
        ServiceSettings settings{freshDatabase(folder), {}, {}, 1, 1};
        settings.passwordPatience = std::chrono::milliseconds(5);
        ServicePool pool(settings, mail);
        QCOMPARE(pool.start(), std::nullopt);
        std::atomic<bool> hashed = false, late = false;
        // A hash that takes the only thread for 50 ms, as a slow one would.
        QVERIFY(pool.run(ServicePool::Lane::Password, [&](Service&) {
            QElapsedTimer spent;
            spent.start();
            while (spent.elapsed() < 50) {
            }
        }));
        QVERIFY(pool.run(
            ServicePool::Lane::Password, [&](Service&) { hashed = true; }, [&] { late = true; }));
        QTRY_VERIFY(late || hashed);
        QVERIFY(late);
        QVERIFY(!hashed);
    }

    // A backup made while the service serves is a whole database of its
    // own, and never written over a file that is there.
    void aBackupIsWholeAndNewWhileServing() {
        Running s;
        const QString token = s.signedIn(QStringLiteral("kept@example.org"));
        QCOMPARE(post(s.url, save(QStringLiteral("a"), QStringLiteral("kept")), token).status, 200);
        QTemporaryDir elsewhere;
        const QString file = elsewhere.filePath(QStringLiteral("backup.db"));
        auto backUp = [&](QString* said) {
            QProcess tool;
            tool.start(QStringLiteral(TAVO_SERVER_BINARY),
                       {QStringLiteral("backup"), file, QStringLiteral("--db"), s.database});
            tool.waitForFinished(20000);
            *said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
            return tool.exitCode();
        };
        QString said;
        if (!PostgresBase.isEmpty()) {
            QCOMPARE(backUp(&said), 1);
            QVERIFY2(said.contains(QStringLiteral("pg_dump")), qPrintable(said));
            return;
        }
        QCOMPARE(backUp(&said), 0);
        const auto bytesOf = [](const QString& path) {
            QFile read(path);
            return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
        };
        const QByteArray made = bytesOf(file);
        QCOMPARE(backUp(&said), 1);
        QVERIFY2(said.contains(QStringLiteral("there already")), qPrintable(said));
        QCOMPARE(bytesOf(file), made);
        Store copy;
        QCOMPARE(copy.open(QStringLiteral("sqlite:") + file, Store::Missing::Refuse), std::nullopt);
        QVERIFY(copy.account(QStringLiteral("kept@example.org")).found());
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }

    // "--listen any" serves IPv4 and IPv6 clients on one port.
    void listeningOnAnyServesBothFamilies() {
        if (!PostgresBase.isEmpty()) QSKIP("listening does not depend on the database");
        QTemporaryDir folder;
        QProcess server;
        server.start(QStringLiteral(TAVO_SERVER_BINARY),
                     {QStringLiteral("serve"), QStringLiteral("--db"),
                      QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("db")),
                      QStringLiteral("--listen"), QStringLiteral("any"), QStringLiteral("--port"),
                      QStringLiteral("18934"), QStringLiteral("--mail-dir"),
                      folder.filePath(QStringLiteral("out"))});
        QByteArray said;
        QTRY_VERIFY2((said += server.readAllStandardOutput()).contains("Listening on"),
                     said.constData());
        for (const char* host : {"127.0.0.1", "[::1]"}) {
            const QUrl url(QStringLiteral("http://%1:18934/api/tavo/").arg(QLatin1String(host)));
            QCOMPARE(post(url, list()).status, 401);
        }
        server.kill();
        server.waitForFinished();
    }

    // Each request's line in the log names its client as the limits count
    // it (an IPv6 client by its /64) and the account it acted for by
    // number, and holds nothing a request carried: no address, password,
    // token or clip.
    void theLogNamesClientAndAccountAndNoSecret() {
        QTemporaryDir folder;
        const QString outbox = folder.filePath(QStringLiteral("out"));
        const QString database = freshDatabase(folder);
        QProcess server;
        server.start(QStringLiteral(TAVO_SERVER_BINARY),
                     {QStringLiteral("serve"), QStringLiteral("--db"), database,
                      QStringLiteral("--listen"), QStringLiteral("any"), QStringLiteral("--port"),
                      QStringLiteral("18934"), QStringLiteral("--mail-dir"), outbox});
        QByteArray said;
        QTRY_VERIFY2((said += server.readAllStandardOutput()).contains("Listening on"),
                     said.constData());
        const QUrl overIpv4(QStringLiteral("http://127.0.0.1:18934/api/tavo/"));
        const QUrl overIpv6(QStringLiteral("http://[::1]:18934/api/tavo/"));
        const QString token = SignedIn(overIpv6, outbox, QStringLiteral("logged@example.org"));
        QVERIFY(!token.isEmpty());
        QCOMPARE(
            post(overIpv4, save(QStringLiteral("clip-1"), QStringLiteral("secret words")), token)
                .status,
            200);
        QCOMPARE(post(overIpv4, list(), QStringLiteral("not a session")).status, 401);
        QTcpSocket garbage;
        garbage.connectToHost(QHostAddress::LocalHost, 18934);
        QVERIFY(garbage.waitForConnected());
        garbage.write("NOT HTTP\r\n\r\n");
        QTRY_VERIFY(garbage.bytesAvailable() > 0 || garbage.state() != QTcpSocket::ConnectedState);
        server.terminate();
        QVERIFY(server.waitForFinished());
        const QString log = QString::fromUtf8(server.readAllStandardError());

        Store store;
        QCOMPARE(store.open(database), std::nullopt);
        const Read<Account> account = store.account(QStringLiteral("logged@example.org"));
        QVERIFY(account.found());
        const QString id = QString::number(account->id);
        for (const QString& line :
             {QStringLiteral("POST register 200 "), QStringLiteral("POST login 200 "),
              QStringLiteral("POST save 200 "), QStringLiteral("POST list 401 "),
              QStringLiteral("- - 400 ")})
            QVERIFY2(log.contains(line), qPrintable(line + u'\n' + log));
        const QRegularExpression lineOf(
            QStringLiteral("^(\\S+) (\\S+) (\\d+) [\\d.]+ms from (\\S+) "
                           "account (\\S+)$"),
            QRegularExpression::MultilineOption);
        QHash<QString, QPair<QString, QString>> seen; // action → client, account
        for (auto match = lineOf.globalMatch(log); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            seen.insert(m.captured(2) + u' ' + m.captured(3), {m.captured(4), m.captured(5)});
        }
        QCOMPARE(seen.value(QStringLiteral("register 200")),
                 qMakePair(QStringLiteral("::/64"), QStringLiteral("-")));
        QCOMPARE(seen.value(QStringLiteral("login 200")), qMakePair(QStringLiteral("::/64"), id));
        QCOMPARE(seen.value(QStringLiteral("save 200")),
                 qMakePair(QStringLiteral("127.0.0.1"), id));
        QCOMPARE(seen.value(QStringLiteral("list 401")),
                 qMakePair(QStringLiteral("127.0.0.1"), QStringLiteral("-")));
        QCOMPARE(seen.value(QStringLiteral("- 400")),
                 qMakePair(QStringLiteral("127.0.0.1"), QStringLiteral("-")));
        for (const QString& secret :
             {QStringLiteral("logged@example.org"), QStringLiteral("correct horse"), token,
              QStringLiteral("secret words"), QStringLiteral("not a session"),
              QStringLiteral("NOT HTTP")})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // A taken address answers as a new one, and its owner is told.
    void signingUpWithATakenAddressTellsNobody() {
        Running s;
        s.signedIn(QStringLiteral("taken@example.org"));
        auto signUp = [&](const char* email) {
            return post(s.url, {{QStringLiteral("action"), QStringLiteral("register")},
                                {QStringLiteral("email"), QString::fromLatin1(email)},
                                {QStringLiteral("password"), QStringLiteral("someone else's")}});
        };
        const Reply taken = signUp("taken@example.org");
        const Reply fresh = signUp("fresh@example.org");
        QCOMPARE(taken.status, fresh.status);
        QCOMPARE(taken.body.keys(), fresh.body.keys());
        QCOMPARE(taken.body.value(QStringLiteral("verificationRequired")), QJsonValue(true));
        QDir outbox(s.outbox());
        const QStringList mails =
            outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        bool told = false;
        for (const QString& name : mails) {
            QFile mail(outbox.filePath(name));
            QVERIFY(mail.open(QIODevice::ReadOnly));
            const QByteArray text = mail.readAll();
            told = told || (text.contains("To: <taken@example.org>") &&
                            text.contains("Someone tried to create a Tavo account"));
        }
        QVERIFY(told);
        // The owner's password still works; the stranger's does not.
        QCOMPARE(post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                              {QStringLiteral("email"), QStringLiteral("taken@example.org")},
                              {QStringLiteral("password"), QStringLiteral("someone else's")}})
                     .status,
                 401);
    }

    // A read the database cannot answer is a failure, said as one: no signed-out
    // user, no empty list, no "ok" for a mail that was never sent.
    void aFailedReadIsNeverTakenForNothing_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<bool>("withToken");
        QTest::newRow("sessions: a list") << QStringLiteral("sessions") << list() << true;
        QTest::newRow("sessions: a sign-out")
            << QStringLiteral("sessions")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("logout")}} << true;
        QTest::newRow("clips: a list") << QStringLiteral("clips") << list() << true;
        QTest::newRow("boards: a save to a board")
            << QStringLiteral("boards")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("save")},
                           {QStringLiteral("id"), QStringLiteral("b1")},
                           {QStringLiteral("board"), QStringLiteral("Team")},
                           {QStringLiteral("value"), QJsonObject{}}}
            << true;
        QTest::newRow("accounts: a sign-in")
            << QStringLiteral("accounts")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("login")},
                           {QStringLiteral("email"), QStringLiteral("me@example.org")},
                           {QStringLiteral("password"), QStringLiteral("correct horse")}}
            << false;
        QTest::newRow("accounts: a reset mail")
            << QStringLiteral("accounts")
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("requestPasswordReset")},
                           {QStringLiteral("email"), QStringLiteral("me@example.org")}}
            << false;
    }
    void aFailedReadIsNeverTakenForNothing() {
        QFETCH(QString, table);
        QFETCH(QJsonObject, request);
        QFETCH(bool, withToken);
        Running s;
        const QString token = s.signedIn();
        QCOMPARE(post(s.url, save(QStringLiteral("kept"), QStringLiteral("kept")), token).status,
                 200);
        QVERIFY(execOn(s.database, QStringLiteral("ALTER TABLE %1 RENAME TO hidden").arg(table)));
        const Reply failed = post(s.url, request, withToken ? token : QString());
        QVERIFY(execOn(s.database, QStringLiteral("ALTER TABLE hidden RENAME TO %1").arg(table)));
        QCOMPARE(failed.status, 503);
        QVERIFY(failed.body.contains(QStringLiteral("error")));
        // The same token still works, with everything in it.
        const Reply after = post(s.url, list(), token);
        QCOMPARE(after.status, 200);
        QCOMPARE(after.body.value(QStringLiteral("objects")).toArray().size(), 1);
    }

    // The database restarts under a running service: requests meanwhile fail
    // as failures, and the same token works again once it is back.
    void aRestartedDatabaseSignsNobodyOut() {
        if (PostgresBase.isEmpty()) QSKIP("a database server restarts; a file does not");
        Running s;
        const QString token = s.signedIn();
        QCOMPARE(post(s.url, save(QStringLiteral("kept"), QStringLiteral("kept")), token).status,
                 200);
        QVERIFY(Cluster->restart());
        QList<int> statuses;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && (statuses.isEmpty() || statuses.last() != 200)) {
            statuses.append(post(s.url, list(), token).status);
            QTest::qWait(100);
        }
        QVERIFY2(!statuses.contains(401), qPrintable(QString::number(statuses.indexOf(401))));
        QCOMPARE(statuses.last(), 200);
        QCOMPARE(post(s.url, list(), token).body.value(QStringLiteral("objects")).toArray().size(),
                 1);
    }

    void signInTriesAreLimited() {
        Limits limits;
        limits.attempts = 4;
        Running s(limits);
        auto login = [&](const char* email) {
            return post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                                {QStringLiteral("email"), QString::fromLatin1(email)},
                                {QStringLiteral("password"), QStringLiteral("guess guess")}});
        };
        for (int i = 0; i < 4; ++i)
            QCOMPARE(login("me@example.org").status, 401);
        const Reply blocked = login("me@example.org");
        QCOMPARE(blocked.status, 429);
        QVERIFY(blocked.body.contains(QStringLiteral("error")));
        // The same client trying another address is held back too.
        QCOMPARE(login("other@example.org").status, 429);
        // So is a second copy of the service on the same database.
        Running copy(limits, s.database);
        QCOMPARE(post(copy.url, {{QStringLiteral("action"), QStringLiteral("login")},
                                 {QStringLiteral("email"), QStringLiteral("me@example.org")},
                                 {QStringLiteral("password"), QStringLiteral("guess guess")}})
                     .status,
                 429);
    }

    // Only failures and requests that send mail use up an address's tries: a
    // household behind one address, two people each setting up a computer
    // (signing up, verifying, signing in, mistyping the password once,
    // resetting it, signing in again) and then a second one, uses four of
    // ten. A success takes back its own try and no failure before it.
    void signingInUsesUpNoTries() {
        Running s;
        auto ask = [&](const char* action, const QString& email, const QString& password,
                       const QString& code = QString()) {
            return post(s.url, {{QStringLiteral("action"), QString::fromLatin1(action)},
                                {QStringLiteral("email"), email},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("code"), code}})
                .status;
        };
        const QString first = QStringLiteral("correct horse"),
                      second = QStringLiteral("battery staple");
        for (const char* who : {"ana@example.org", "ben@example.org"}) {
            const QString email = QString::fromLatin1(who);
            QCOMPARE(ask("register", email, first), 200);
            QCOMPARE(ask("verifyEmail", email, first, codeIn(s.outbox())), 200);
            QCOMPARE(ask("login", email, first), 200);
            QCOMPARE(ask("login", email, QStringLiteral("correct hose")), 401);
            QCOMPARE(requestReset(s.url, s.outbox(), email), 200);
            const QString token = resetTokenIn(s.outbox());
            QCOMPARE(s.service.resetPassword(token, second), Service::Reset::Changed);
            QCOMPARE(ask("login", email, second), 200);
            QCOMPARE(ask("login", email, second), 200); // the second computer
        }
        for (int i = 0; i < 6; ++i)
            QCOMPARE(
                ask("login", QStringLiteral("ana@example.org"), QStringLiteral("guess %1").arg(i)),
                401);
        // Held back now even with the right password, or the answer would
        // tell a guess that is right from one that is wrong.
        QCOMPARE(ask("login", QStringLiteral("ana@example.org"), second), 429);
    }

    void anyBodyGetsAJsonAnswer() {
        // Damaged copies of real requests: every one is answered with a JSON
        // object and a status, whatever it holds.
        Running s;
        const QString token = s.signedIn();
        const QList<QByteArray> seeds = {
            R"({"action":"save","id":"c1","board":"","value":{"id":"c1","items":[{"a":"b"}]}})",
            R"({"action":"list","revision":"3"})",
            R"({"action":"verifyEmail","email":"me@example.org","password":"x","code":"1"})",
            R"({"action":"saveSettings","settings":{"retention":7,"excluded":["a"]}})",
            R"({"action":"delete","id":"c1","board":""})",
            R"({"action":"save","id":"c2","board":"team","value":{"id":"c2"}})"};
        QRandomGenerator random(5);
        const char alphabet[] = "{}[]\":,\\0123456789tfn -\x01\xff";
        for (int round = 0; round < 3000; ++round) {
            const QByteArray body = Mutated(seeds.at(random.bounded(int(seeds.size()))), random,
                                            QByteArray(alphabet, sizeof alphabet - 1), 6, 4);
            QString action;
            const Answer answer = AnswerTo(s.service, body, "Bearer " + token.toLatin1(),
                                           QStringLiteral("127.0.0.1"), action);
            QVERIFY(answer.status >= 200 && answer.status < 600);
            QVERIFY(answer.status == 200 || answer.body.contains(QStringLiteral("error")));
        }
        // The account is still whole afterwards.
        QCOMPARE(post(s.url, list(), token).status, 200);
    }

    // Tables a newer tavo-server changed are not this one's to write.
    void aDatabaseOfANewerServerIsNotServed() {
        QTemporaryDir folder;
        const QString database = freshDatabase(folder);
        {
            Store first;
            QCOMPARE(first.open(database), std::nullopt);
        }
        {
            QSqlDatabase beside = OpenBeside(database, QStringLiteral("newer"));
            QVERIFY(beside.isOpen());
            QVERIFY(QSqlQuery(beside).exec(
                QStringLiteral("UPDATE schema_version SET version = version + 1")));
            beside.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        Store later;
        const std::optional<QString> refused = later.open(database);
        QVERIFY(refused);
        QVERIFY2(refused->contains(QStringLiteral("newer tavo-server")), qPrintable(*refused));
    }

    void servesHttpsWithItsCertificate() {
        if (!PostgresBase.isEmpty()) QSKIP("HTTPS does not depend on the database");
        QTemporaryDir folder;
        const QString cert = folder.filePath(QStringLiteral("cert.pem"));
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                                   {QStringLiteral("req"), QStringLiteral("-x509"),
                                    QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                                    QStringLiteral("-out"), cert, QStringLiteral("-days"),
                                    QStringLiteral("1"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                    QStringLiteral("subjectAltName=IP:127.0.0.1")}),
                 0);
        QProcess server;
        server.setProgram(QStringLiteral(TAVO_SERVER_BINARY));
        server.setArguments({QStringLiteral("serve"), QStringLiteral("--db"),
                             QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("db")),
                             QStringLiteral("--port"), QStringLiteral("18933"),
                             QStringLiteral("--mail-dir"), folder.filePath(QStringLiteral("out")),
                             QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
        server.start();
        QVERIFY(server.waitForStarted());
        QByteArray said;
        QTRY_VERIFY2((said += server.readAllStandardOutput()).contains("Listening on https://"),
                     said.constData());
        const QJsonObject reset{{QStringLiteral("action"), QStringLiteral("requestPasswordReset")},
                                {QStringLiteral("email"), QStringLiteral("a@b.c")}};
        const QByteArray body = QJsonDocument(reset).toJson(QJsonDocument::Compact);
        const QUrl https(QStringLiteral("https://127.0.0.1:18933/api/tavo/"));
        const Reply trusted = postBytes(https, body, QString(), QSslCertificate::fromPath(cert));
        QCOMPARE(trusted.status, 200);
        QVERIFY(trusted.body.value(QStringLiteral("ok")).toBool());
        // TLS 1.2 only with keys of the connection's own and authenticated encryption.
        for (const auto& [cipher, taken] :
             {std::pair("ECDHE-RSA-AES128-GCM-SHA256", true),
              std::pair("ECDHE-RSA-CHACHA20-POLY1305", true), std::pair("AES128-GCM-SHA256", false),
              std::pair("ECDHE-RSA-AES128-SHA", false),
              std::pair("DHE-RSA-AES128-SHA256", false)}) {
            QProcess client;
            client.start(QStringLiteral("openssl"),
                         {QStringLiteral("s_client"), QStringLiteral("-connect"),
                          QStringLiteral("127.0.0.1:18933"), QStringLiteral("-tls1_2"),
                          QStringLiteral("-cipher"), QString::fromLatin1(cipher)});
            client.closeWriteChannel();
            QVERIFY(client.waitForFinished(10000));
            QVERIFY2((client.exitCode() == 0) == taken, cipher);
        }
        // A certificate nobody vouches for gets no answer, nor does plain HTTP.
        QCOMPARE(postBytes(https, body).status, 0);
        QVERIFY(postBytes(QUrl(QStringLiteral("http://127.0.0.1:18933/api/tavo/")), body)
                    .body.isEmpty());
        server.kill();
        server.waitForFinished();
    }

    void passwordReset() {
        Running s;
        s.signedIn();
        QCOMPARE(requestReset(s.url, s.outbox(), QStringLiteral("ME@example.org")), 200);
        const QString token = resetTokenIn(s.outbox());
        QVERIFY(!token.isEmpty());
        QCOMPARE(s.service.resetPassword(token, QStringLiteral("short")), Service::Reset::Refused);
        QCOMPARE(s.service.resetPassword(token, QStringLiteral("a new password")),
                 Service::Reset::Changed);
        QCOMPARE(s.service.resetPassword(token, QStringLiteral("once more please")),
                 Service::Reset::Refused); // used up
        const Reply in =
            post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                         {QStringLiteral("email"), QStringLiteral("me@example.org")},
                         {QStringLiteral("password"), QStringLiteral("a new password")}});
        QVERIFY(in.body.contains(QStringLiteral("token")));
    }

    void passwordResetInTheBrowser() {
        Running s({}, {}, QUrl(QStringLiteral("https://tavo.example/reset")));
        s.signedIn();
        requestReset(s.url, s.outbox(), QStringLiteral("me@example.org"));
        const QString token = fromMail(
            s.outbox(), QStringLiteral("https://tavo.example/reset\\?token=([A-Za-z0-9_-]{43})"));
        QVERIFY(!token.isEmpty());
        QUrl page = s.url.resolved(QUrl(QStringLiteral("/reset")));
        page.setQuery(QStringLiteral("token=") + token);
        const Page form = browse(page);
        QCOMPARE(form.status, 200);
        QVERIFY(form.body.contains(QByteArray("value=\"" + token.toLatin1() + '"')));
        QCOMPARE(form.referrerPolicy, QByteArray("no-referrer"));
        // Whatever the address holds, the page shows none of it.
        page.setQuery(QStringLiteral("token=%3Cscript%3Ealert(1)%3C/script%3E"));
        const Page forged = browse(page);
        QCOMPARE(forged.status, 400);
        QVERIFY(!forged.body.contains("<script>"));

        const QUrl submit = s.url.resolved(QUrl(QStringLiteral("/reset")));
        const QByteArray base = "token=" + token.toLatin1();
        QCOMPARE(browse(submit, base + "&password=a+new%2Bpassword&repeat=another1234").status,
                 400);
        QCOMPARE(browse(submit, base + "&password=a+new%2Bpassword&repeat=a+new%2Bpassword").status,
                 200);
        QCOMPARE(browse(submit, base + "&password=a+new%2Bpassword&repeat=a+new%2Bpassword").status,
                 400);
        const Reply in =
            post(s.url, {{QStringLiteral("action"), QStringLiteral("login")},
                         {QStringLiteral("email"), QStringLiteral("me@example.org")},
                         {QStringLiteral("password"), QStringLiteral("a new+password")}});
        QVERIFY(in.body.contains(QStringLiteral("token")));

        // Damaged form bodies get a page, never a crash; the used token stays used.
        QRandomGenerator random(9);
        const QByteArray seed = base + "&password=other%2Bpass&repeat=other%2Bpass";
        const QByteArray alphabet("&=%+0aF\x00\xff<>\"", 12);
        for (int round = 0; round < 2000; ++round) {
            const int status =
                ResetSubmitted(s.service, Mutated(seed, random, alphabet, 6, 4)).status;
            QVERIFY(status == 400);
        }
    }

    void mailThroughSmtp() {
        if (!PostgresBase.isEmpty()) QSKIP("mail does not depend on the database");
        SmtpSink sink;
        Mailer mailer =
            Mailer::viaSmtp(QUrl(QStringLiteral("smtp://127.0.0.1:%1").arg(sink.port())),
                            QStringLiteral("tavo@example.org"), QString());
        QVERIFY(mailer.send(QStringLiteral("me@example.org"),
                            QStringLiteral("Your Tavo verification code — ünïcode"),
                            QStringLiteral("Your code is 12345678.\r\n.\r\nThat was a dot.")));
        const QByteArray said = sink.conversation();
        QVERIFY2(said.contains("MAIL FROM:<tavo@example.org>"), said.constData());
        QVERIFY(said.contains("RCPT TO:<me@example.org>"));
        QVERIFY(said.contains("\r\nTo: <me@example.org>\r\n"));
        QVERIFY(said.contains("Subject: =?UTF-8?B?"));
        QVERIFY(said.contains("Your code is 12345678."));
        // A lone dot in the text must not end the message early.
        QVERIFY(said.contains("\r\n..\r\nThat was a dot."));

        // Nobody is listening any more: the send fails instead of claiming success.
        QVERIFY(!mailer.send(QStringLiteral("me@example.org"), QStringLiteral("Again"),
                             QStringLiteral("Nobody hears this.")));
        // A password in the address would be readable by every user of the computer.
        QVERIFY(Mailer::checkSmtp(QUrl(QStringLiteral("smtp://u:secret@mail.example:587")),
                                  QStringLiteral("tavo@example.org")));
        QVERIFY(Mailer::checkSmtp(QUrl(QStringLiteral("http://mail.example")),
                                  QStringLiteral("tavo@example.org")));
        QVERIFY(Mailer::checkSmtp(QUrl(QStringLiteral("smtp://mail.example:587")),
                                  QStringLiteral("x\r\nBcc: all@example.org")));
        QVERIFY(!Mailer::checkSmtp(QUrl(QStringLiteral("smtp://u@mail.example:587")),
                                   QStringLiteral("tavo@example.org")));
    }

    void twoCopiesTwoComputersAtOnce() {
        // Two copies of the service on one database, as behind a load balancer,
        // and one account's two computers saving through them at the same time.
        QTemporaryDir folder;
        const QString db = freshDatabase(folder);
        const QString outbox = folder.filePath(QStringLiteral("outbox"));
        QProcess copies[2];
        const int ports[2] = {18934, 18935};
        QUrl urls[2];
        for (int i = 0; i < 2; ++i) {
            QVERIFY(StartServer(copies[i], db, ports[i], outbox));
            urls[i] = QUrl(QStringLiteral("http://127.0.0.1:%1/api/tavo/").arg(ports[i]));
        }
        const QString token = SignedIn(urls[0], outbox, QStringLiteral("two@example.org"));
        QVERIFY(!token.isEmpty());

        // Each computer saves, then lists; its own save must show in a higher revision.
        constexpr int Saves = 40;
        QNetworkAccessManager network;
        std::vector<int> seen[2];
        int failures = 0;
        std::function<void(int, int)> step = [&](int computer, int n) {
            if (n == Saves) return;
            auto send = [&, computer](const QJsonObject& body, auto then) {
                QNetworkRequest request(urls[computer]);
                request.setHeader(QNetworkRequest::ContentTypeHeader,
                                  QStringLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
                QNetworkReply* reply =
                    network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
                connect(reply, &QNetworkReply::finished, this, [reply, then] {
                    reply->deleteLater();
                    then(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         QJsonDocument::fromJson(reply->readAll()).object());
                });
            };
            const QString id = QStringLiteral("pc%1-%2").arg(computer).arg(n);
            send(save(id, id), [&, computer, n, send](int status, const QJsonObject&) {
                if (status != 200) ++failures;
                send(list(), [&, computer, n](int, const QJsonObject& answer) {
                    seen[computer].push_back(
                        answer.value(QStringLiteral("revision")).toString().toInt());
                    step(computer, n + 1);
                });
            });
        };
        step(0, 0);
        step(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(seen[0].size() == Saves && seen[1].size() == Saves, 60000);
        QCOMPARE(failures, 0);
        for (const std::vector<int>& revisions : seen)
            QVERIFY(std::adjacent_find(revisions.begin(), revisions.end(),
                                       std::greater_equal<>()) == revisions.end());
        // No change was lost, and both copies answer the same.
        const QJsonObject a = post(urls[0], list(), token).body;
        const QJsonObject b = post(urls[1], list(), token).body;
        QCOMPARE(a.value(QStringLiteral("revision")).toString(), QString::number(2 * Saves));
        QCOMPARE(a.value(QStringLiteral("objects")).toArray().size(), 2 * Saves);
        QCOMPARE(a, b);
        for (QProcess& copy : copies) {
            copy.kill();
            copy.waitForFinished();
        }
    }

    // 1,100 connections that never send a byte, at a service allowed 1,024
    // descriptors: a fresh client still gets its list, the service stays idle,
    // and a client that sends a gigabyte leaves its memory as it was.
    void floodsHoldNobodyOut() {
        rlimit own{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, 8192);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &own) == 0);
        QTemporaryDir folder;
        const QString outbox = folder.filePath(QStringLiteral("outbox"));
        QProcess server;
        server.setChildProcessModifier([] {
            const rlimit limit{1024, 1024};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        QVERIFY(StartServer(server, freshDatabase(folder), 18934, outbox));
        const QUrl url(QStringLiteral("http://127.0.0.1:18934/api/tavo/"));
        const QString token = SignedIn(url, outbox, QStringLiteral("flood@example.org"));
        QCOMPARE(post(url, save(QStringLiteral("kept"), QStringLiteral("kept")), token).status,
                 200);

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(18934);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto connected = [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        std::vector<int> idle;
        for (int i = 0; i < 1100; ++i)
            if (const int fd = connected(); fd >= 0) idle.push_back(fd);
        QCOMPARE(int(idle.size()), 1100);
        QTest::qWait(300);
        auto cpuTicks = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(server.processId()));
            if (!stat.open(QIODevice::ReadOnly)) return -1LL;
            const QList<QByteArray> fields = stat.readAll().split(' ');
            return fields.value(13).toLongLong() + fields.value(14).toLongLong();
        };
        QElapsedTimer clock;
        clock.start();
        const Reply fresh = post(url, list(), token);
        QCOMPARE(fresh.status, 200);
        QCOMPARE(fresh.body.value(QStringLiteral("objects")).toArray().size(), 1);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        const long long before = cpuTicks();
        QTest::qWait(2000);
        // Waiting connections cost nothing: well under a tenth of a core.
        QVERIFY2(cpuTicks() - before < 20, qPrintable(QString::number(cpuTicks() - before)));
        for (const int fd : idle)
            ::close(fd);

        const int sender = connected();
        QVERIFY(sender >= 0);
        const QByteArray head =
            "POST /api/tavo/ HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n";
        QVERIFY(::send(sender, head.constData(), size_t(head.size()), MSG_NOSIGNAL) > 0);
        const QByteArray megabyte(1 << 20, 'x');
        qint64 sent = 0;
        for (int i = 0; i < 1024; ++i) {
            const ssize_t n =
                ::send(sender, megabyte.constData(), size_t(megabyte.size()), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        ::close(sender);
        QFile status(QStringLiteral("/proc/%1/status").arg(server.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("VmRSS:");
        const qint64 residentKiB = text.mid(at + 6, text.indexOf('\n', at) - at - 6)
                                       .trimmed()
                                       .split(' ')
                                       .value(0)
                                       .toLongLong();
        QVERIFY2(residentKiB < 100 * 1024, qPrintable(QStringLiteral("%1 KiB resident after %2 "
                                                                     "bytes sent")
                                                          .arg(residentKiB)
                                                          .arg(sent)));
        QCOMPARE(post(url, list(), token).status, 200);
        server.kill();
        server.waitForFinished();
    }

    // Slow work for one client never holds up another: password guessing and
    // a mail server that takes 3 s a message add little to another account's lists.
    void slowNeighboursAddLittle() {
        SlowMailServer mail(3);
        Limits limits;
        limits.attempts = 1000000; // the guessing below must reach the hashing
        Running s(limits, {}, {}, {},
                  Mailer::viaSmtp(mail.url(), QStringLiteral("tavo@example.org"), QString()));
        // An account made directly: sign-up mails go to the slow server.
        const QString token = NewToken();
        {
            const auto id = s.store.createAccount(QStringLiteral("calm@example.org"),
                                                  *HashPassword(QStringLiteral("correct horse")));
            QVERIFY(id && s.store.setVerified(*id) &&
                    s.store.addSession(SecretHash(token), *id, 1e12));
        }
        QCOMPARE(post(s.url, save(QStringLiteral("c"), QStringLiteral("c")), token).status, 200);
        const double alone = listP99(s.url, token);

        // Eight connections guessing passwords without pause, and a sign-up
        // whose mail takes the mail server 3 s.
        QNetworkAccessManager network;
        bool guessing = true;
        int guesses = 0;
        std::function<void()> guess = [&] {
            QNetworkRequest request(s.url);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
            QNetworkReply* reply = network.post(
                request, R"({"action":"login","email":"calm@example.org","password":"guess"})");
            connect(reply, &QNetworkReply::finished, this, [&, reply] {
                reply->deleteLater();
                ++guesses;
                if (guessing) guess();
            });
        };
        for (int i = 0; i < 8; ++i)
            guess();
        QElapsedTimer signUp;
        signUp.start();
        QCOMPARE(post(s.url, {{QStringLiteral("action"), QStringLiteral("register")},
                              {QStringLiteral("email"), QStringLiteral("new@example.org")},
                              {QStringLiteral("password"), QStringLiteral("correct horse")}})
                     .status,
                 200);
        QVERIFY2(signUp.elapsed() < 2000, qPrintable(QString::number(signUp.elapsed())));
        const double busy = listP99(s.url, token);
        guessing = false;
        QVERIFY(QTest::qWaitFor([&] { return mail.taken() == 1; }, 15000));
        QVERIFY(guesses > 0);
        qInfo("another account's list, p99: %.1f ms alone, %.1f ms beside %d guesses and a slow "
              "mail server",
              alone, busy, guesses);
        QVERIFY2(busy < alone + 50,
                 qPrintable(QStringLiteral("p99 %1 ms alone, %2 ms beside").arg(alone).arg(busy)));
    }

    // Eight clients that list a large account and leave the answers unread
    // hold no worker and no snapshot of the database: another account's
    // lists stay quick. Each answer, read at last, holds every clip that was
    // there all along once and in its place, under the revision it began at,
    // whatever was saved and deleted while it waited.
    void slowReadersHoldNoWorker() {
        Running s;
        const Direct big = DirectAccount(s.store, QStringLiteral("big@example.org"));
        const Direct calm = DirectAccount(s.store, QStringLiteral("calm@example.org"));
        constexpr int Clips = 8000; // of a KiB: far past what the system buffers for eight
        QVERIFY(FillAccount(s.database, big.id, Clips, 1000));
        QCOMPARE(post(s.url, save(QStringLiteral("c"), QStringLiteral("c")), calm.token).status,
                 200);
        std::vector<std::unique_ptr<QTcpSocket>> readers;
        for (int i = 0; i < 8; ++i) {
            readers.push_back(ClientFrom(2, s.url, true));
            readers.back()->write(ListRequest(big.token));
        }
        QTRY_VERIFY(std::all_of(readers.begin(), readers.end(),
                                [](const auto& reader) { return StatusOf(*reader) == 200; }));
        const QString last = QStringLiteral("c%1").arg(Clips - 1);
        QCOMPARE(post(s.url,
                      {{QStringLiteral("action"), QStringLiteral("delete")},
                       {QStringLiteral("id"), last},
                       {QStringLiteral("board"), QString()}},
                      big.token)
                     .status,
                 200);
        QCOMPARE(
            post(s.url, save(QStringLiteral("late"), QStringLiteral("late")), big.token).status,
            200);
        // Once what the system buffers for them is full, nothing is read for them.
        QTRY_VERIFY(!SnapshotHeld(s.database));
        const double p99 = listP99(s.url, calm.token, 30, 2000);
        qInfo("another account's list, p99: %.1f ms beside eight lists of %d KiB left unread", p99,
              Clips);
        QVERIFY2(p99 < 100, qPrintable(QString::number(p99)));

        std::vector<QTcpSocket*> reading;
        for (const auto& reader : readers)
            reading.push_back(reader.get());
        for (const QJsonObject& answer : ReadToEnd(reading)) {
            QCOMPARE(answer.value(QStringLiteral("revision")).toString(), QString::number(Clips));
            QStringList ids;
            for (const QJsonValue& clip : answer.value(QStringLiteral("objects")).toArray())
                ids.append(clip.toObject().value(QStringLiteral("id")).toString());
            QVERIFY(ids.count(last) <= 1 && ids.count(QStringLiteral("late")) <= 1);
            ids.removeOne(last);
            ids.removeOne(QStringLiteral("late"));
            QCOMPARE(ids.size(), Clips - 1);
            for (int i = 0; i < Clips - 1; ++i)
                QCOMPARE(ids.at(i), QStringLiteral("c%1").arg(i));
        }
    }

    // Lists nobody reads hold no more than their client's share of the room
    // for answers, over HTTPS as well, where what waits is encrypted: past
    // the share, that client's lists are refused at once, while another's
    // stay quick; once those connections close, the room is back.
    void unreadListsHoldTheirShare_data() {
        QTest::addColumn<bool>("https");
        QTest::newRow("HTTP") << false;
        QTest::newRow("HTTPS") << true;
    }
    void unreadListsHoldTheirShare() {
        QFETCH(bool, https);
        HttpLimits http;
        http.bounds.largestAnswers = 3 << 20;
        http.bounds.largestAnswersPerClient = 1 << 20;
        Running s({}, {}, {}, http);
        if (https) {
            const QString cert = s.folder.filePath(QStringLiteral("cert.pem"));
            const QString key = s.folder.filePath(QStringLiteral("key.pem"));
            QCOMPARE(QProcess::execute(
                         QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                          QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                          QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=127.0.0.1")}),
                     0);
            QVERIFY(!s.server.useTls(cert, key));
            s.url.setScheme(QStringLiteral("https"));
        }
        const Direct big = DirectAccount(s.store, QStringLiteral("big@example.org"));
        // Of a KiB: more than the system takes of an answer, which over HTTPS can be megabytes.
        constexpr int Clips = 6000;
        QVERIFY(FillAccount(s.database, big.id, Clips, 1000));
        const QByteArray request = ListRequest(big.token);
        // One after another, each answered before the next asks.
        std::vector<std::unique_ptr<QTcpSocket>> readers;
        for (int i = 0; i < 24; ++i) {
            readers.push_back(ClientFrom(2, s.url, true));
            readers.back()->write(request);
            QVERIFY(QTest::qWaitFor([&] { return StatusOf(*readers.back()) != 0; }));
        }
        const auto refused = std::count_if(readers.begin(), readers.end(), [](const auto& reader) {
            return StatusOf(*reader) == 503;
        });
        qInfo("refused %d", int(refused));
        QVERIFY2(refused > 0 && refused < 24, qPrintable(QString::number(refused)));
        if (!https) {
            const Direct calm = DirectAccount(s.store, QStringLiteral("calm@example.org"));
            QCOMPARE(post(s.url, save(QStringLiteral("c"), QStringLiteral("c")), calm.token).status,
                     200);
            const double p99 = listP99(s.url, calm.token, 30, 2000);
            qInfo("another account's list, p99: %.1f ms beside 24 lists left unread, %d of them "
                  "refused",
                  p99, int(refused));
            QVERIFY2(p99 < 100, qPrintable(QString::number(p99)));
        }
        readers.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto again = ClientFrom(2, s.url);
                again->write(request);
                return ReadToEnd({again.get()})
                           .front()
                           .value(QStringLiteral("objects"))
                           .toArray()
                           .size() == Clips;
            }(),
            5000);
    }

    // Bodies sent most of the way and then a byte at a time hold no more than
    // their client's share of the room for bodies, and not for long: past the
    // grace, a body keeps coming at the pace however much came first. Others'
    // saves go through meanwhile, and their lists stay quick.
    void slowBodiesHoldTheirShareForAWhile() {
        HttpLimits http;
        http.bounds.largestBodies = 4 << 20;
        http.bounds.largestBodiesPerClient = 1 << 20;
        http.bounds.paceGrace = 2000;
        Running s({}, {}, {}, http);
        const Direct calm = DirectAccount(s.store, QStringLiteral("calm@example.org"));
        constexpr qint64 Length = 512 * 1024;
        std::vector<std::unique_ptr<QTcpSocket>> senders;
        for (int i = 0; i < 8; ++i) {
            senders.push_back(ClientFrom(2, s.url));
            senders.back()->write(RequestHead(Length) + QByteArray(Length - 1000, ' '));
        }
        QElapsedTimer sent;
        sent.start();
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (const auto& sender : senders)
                sender->write(" ");
        });
        trickle.start(1500);
        QTRY_COMPARE(std::count_if(senders.begin(), senders.end(),
                                   [](const auto& sender) { return StatusOf(*sender) == 503; }),
                     6);
        QCOMPARE(post(s.url, save(QStringLiteral("c"), QString(300000, u'c')), calm.token).status,
                 200);
        const double p99 = listP99(s.url, calm.token, 30, 2000);
        qInfo("another account's list, p99: %.1f ms beside eight bodies a byte at a time", p99);
        QVERIFY2(p99 < 100, qPrintable(QString::number(p99)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(senders.begin(), senders.end(), [](const auto& sender) {
                    return sender->state() == QAbstractSocket::UnconnectedState;
                });
            },
            10000));
        QVERIFY2(sent.elapsed() < 2 * http.bounds.paceGrace,
                 qPrintable(QString::number(sent.elapsed())));
    }

    // Connections part-way through a body are closed to make room as idle
    // ones are, the one longest at it first: clients that fill every
    // connection with bodies in progress hold nobody out.
    void bodiesInProgressMakeRoom() {
        HttpLimits http;
        http.connections = 16;
        http.connectionsPerPeer = 4;
        Running s({}, {}, {}, http);
        const Direct calm = DirectAccount(s.store, QStringLiteral("calm@example.org"));
        std::vector<std::unique_ptr<QTcpSocket>> senders;
        for (int i = 0; i < 16; ++i) {
            senders.push_back(ClientFrom(2 + i / 4, s.url));
            senders.back()->write(RequestHead(100000, {}, "Expect: 100-continue\r\n") +
                                  QByteArray(10, ' '));
            // In order: the first is the one longest at its body.
            QTRY_VERIFY(senders.back()->peek(12) == "HTTP/1.1 100");
        }
        const double p99 = listP99(s.url, calm.token, 30, 2000);
        qInfo("another account's list, p99: %.1f ms beside 16 bodies in progress", p99);
        QVERIFY2(p99 < 100, qPrintable(QString::number(p99)));
        QCOMPARE(senders.front()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(senders.back()->state(), QAbstractSocket::ConnectedState);
    }

    // What one client may hold counts by address, IPv6 ones by their /64.
    void clientsCountByNetwork_data() {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("two IPv4 addresses") << "192.0.2.1"
                                            << "192.0.2.2" << false;
        QTest::newRow("IPv4 written as IPv6") << "192.0.2.1"
                                              << "::ffff:192.0.2.1" << true;
        QTest::newRow("one /64") << "2001:db8::1"
                                 << "2001:db8::ffff:0:1" << true;
        QTest::newRow("two /64s") << "2001:db8::1"
                                  << "2001:db8:0:1::1" << false;
    }
    void clientsCountByNetwork() {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QFETCH(bool, same);
        QCOMPARE(ClientKey(QHostAddress(one)) == ClientKey(QHostAddress(other)), same);
    }

    void nothingAnsweredOkIsLostWhenKilled() {
        QTemporaryDir folder;
        const QString db = freshDatabase(folder);
        const QString outbox = folder.filePath(QStringLiteral("outbox"));
        const QUrl url(QStringLiteral("http://127.0.0.1:18931/api/tavo/"));
        QProcess first;
        QVERIFY(StartServer(first, db, 18931, outbox));
        const QString token = SignedIn(url, outbox, QStringLiteral("k@example.org"));
        // Saves in flight while the server is killed outright.
        QStringList answeredOk;
        QNetworkAccessManager network;
        int finished = 0;
        for (int i = 0; i < 200; ++i) {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
            const QString id = QStringLiteral("c%1").arg(i);
            QNetworkReply* reply =
                network.post(request, QJsonDocument(save(id, id)).toJson(QJsonDocument::Compact));
            connect(reply, &QNetworkReply::finished, this, [&, reply, id] {
                if (QJsonDocument::fromJson(reply->readAll())
                        .object()
                        .value(QStringLiteral("ok"))
                        .toBool())
                    answeredOk.append(id);
                ++finished;
                reply->deleteLater();
            });
        }
        QTRY_VERIFY(answeredOk.size() >= 20);
        ::kill(pid_t(first.processId()), SIGKILL);
        first.waitForFinished();
        QTRY_COMPARE(finished, 200);

        QProcess second;
        QVERIFY(StartServer(second, db, 18931, outbox));
        const QJsonArray clips =
            post(url, list(), token).body.value(QStringLiteral("objects")).toArray();
        QStringList stored;
        for (const QJsonValue& clip : clips)
            stored.append(clip.toObject().value(QStringLiteral("id")).toString());
        for (const QString& id : std::as_const(answeredOk))
            QVERIFY2(stored.contains(id), qPrintable(id));
        second.kill();
        second.waitForFinished();
    }
};

// The same tests on SQLite, then on PostgreSQL; "--backend sqlite" or
// "--backend postgres" first runs one of them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString only;
    std::vector<char*> arguments(argv, argv + argc);
    if (arguments.size() > 2 && std::strcmp(arguments[1], "--backend") == 0) {
        only = QString::fromLatin1(arguments[2]);
        arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
    }
    const int count = int(arguments.size());
    int failures = 0;
    if (only.isEmpty() || only == u"sqlite") {
        TestServer sqlite;
        failures += QTest::qExec(&sqlite, count, arguments.data());
    }
    if (only.isEmpty() || only == u"postgres") {
        Postgres postgres;
        const quint16 Port = Postgres::FreePort();
        // Thrown away afterwards: what it writes need not reach the disk,
        // which makes its many small databases and its restart quick.
        if (!postgres.start(Port, QStringLiteral("-c fsync=off -c full_page_writes=off"))) {
            std::fprintf(stderr,
                         "test_server: the PostgreSQL cluster for the second run did not start\n");
            return 1;
        }
        PostgresBase = QStringLiteral("postgres://postgres@127.0.0.1:%1").arg(Port);
        Cluster = &postgres;
        TestServer pg;
        failures += QTest::qExec(&pg, count, arguments.data());
        Cluster = nullptr;
    }
    return failures == 0 ? 0 : 1;
}

#include "test_server.moc"
