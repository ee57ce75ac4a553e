// tavo-server under many Tavo clients at once: a server process on the
// loopback address, first on SQLite, then on a throwaway PostgreSQL cluster,
// where two copies also share the load. Each simulated client opens a new
// connection for every request and asks for changes with the last revision
// it saw: as the app does (every 12 s, a text clip saved about once a
// minute), or heavily (a list and a save every 5 s each). The client count
// grows step by step until the server no longer keeps up. Then one account
// of 260 MiB is listed beside a small one.

#include "account_server.h"
#include "crypto.h"
#include "machine_readings.h"
#include "server/database_beside.h"
#include "server/postgres_cluster.h"
#include "store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkProxy>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Away from the ports the server tests use, so both can run at once.
constexpr quint16 ServerPort = 18941;

// How the clients behave. Each starts at a random moment within its first
// poll interval; what follows, about two poll cycles, is measured.
struct Profile {
    const char* name;
    qint64 pollMs;
    double saveMs;    // mean time between saves
    bool steadySaves; // exactly every saveMs, else at random around it
    QList<int> steps; // client counts to try, smallest first
    qint64 rampMs() const { return pollMs; }
};
const Profile Realistic{"as the app", 12000, 60000, false, {2500, 5000, 10000, 20000, 30000}};
const Profile Heavy{"heavy", 5000, 5000, true, {4000, 8000, 12000, 16000, 20000}};

constexpr int ClientsPerAccount = 2; // two computers on each account
constexpr int SeededClips = 100;
constexpr qint64 MeasureMs = 26000;
constexpr qint64 TimeoutMs = 10000;
constexpr double HeldP99Ms = 100;
constexpr qint64 BudgetMs = 4 * 60 * 1000; // for each database

// The client counts to try, smallest first; TAVO_BENCH_SERVER_STEPS="1000,5000" overrides them.
QList<int> Steps(const Profile& profile) {
    const QByteArray given = qgetenv("TAVO_BENCH_SERVER_STEPS");
    if (given.isEmpty()) return profile.steps;
    QList<int> steps;
    for (const QByteArray& part : given.split(',')) {
        bool ok = false;
        const int clients = part.trimmed().toInt(&ok);
        if (ok && clients > 0) steps.append(clients);
    }
    std::sort(steps.begin(), steps.end());
    return steps;
}

// Every request holds a socket on both sides until it is answered, and a
// server falling behind makes thousands of them.
void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A copied paragraph as the app keeps it: about 600 bytes of JSON.
QJsonObject ClipRecord(const QString& id) {
    static const QString text =
        QStringLiteral("Notes from Tuesday: move the release to the 14th, ask the printer for "
                       "new proofs, and send the venue the final guest list. ")
            .repeated(4);
    return {{QStringLiteral("id"), id},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("app"), QStringLiteral("Text Editor")},
            {QStringLiteral("device"), QStringLiteral("workstation")},
            {QStringLiteral("date"), 1767225600.0},
            {QStringLiteral("text"), text}};
}

QByteArray SaveBody(const QString& id) {
    return Compact({{QStringLiteral("action"), QStringLiteral("save")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("board"), QString()},
                    {QStringLiteral("value"), ClipRecord(id)}});
}

QByteArray ListBody(const QByteArray& revision) {
    return Compact({{QStringLiteral("action"), QStringLiteral("list")},
                    {QStringLiteral("revision"), QString::fromLatin1(revision)}});
}

QByteArray HttpRequest(const QByteArray& body, const QByteArray& token) {
    return "POST " + QByteArray(ServicePath) + " HTTP/1.1\r\nHost: 127.0.0.1" +
           "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The database connection the seeding writes through, beside the server's own.
QSqlDatabase OpenDirectly(const QString& url) {
    return OpenBeside(url, QStringLiteral("seed"));
}

bool Exec(QSqlQuery& query) {
    if (query.exec()) return true;
    std::fprintf(stderr, "bench_server: seeding failed: %s\n",
                 qPrintable(query.lastError().text()));
    return false;
}

// Verified accounts, each signed in on two computers; the clients' tokens, two by two.
bool InsertAccounts(QSqlDatabase& db, int clients, QStringList& tokens) {
    // Argon2id is slow on purpose; one hash serves every account.
    const QByteArray hash = HashPassword(QStringLiteral("correct horse")).value_or(QByteArray());
    QSqlQuery account(db);
    account.prepare(QStringLiteral("INSERT INTO accounts (email, password_hash, verified, revision)"
                                   " VALUES (?, ?, 1, ?) RETURNING id"));
    QSqlQuery session(db);
    session.prepare(QStringLiteral("INSERT INTO sessions (token_hash, account) VALUES (?, ?)"));
    for (int first = 0; first < clients; first += ClientsPerAccount) {
        account.bindValue(0, QStringLiteral("bench%1@example.org").arg(first / ClientsPerAccount));
        account.bindValue(1, QString::fromLatin1(hash));
        account.bindValue(2, SeededClips); // as if each clip had been one save
        if (!Exec(account) || !account.next()) return false;
        const qint64 id = account.value(0).toLongLong();
        account.finish();
        for (int client = first; client < std::min(first + ClientsPerAccount, clients); ++client) {
            const QString token = NewToken();
            tokens.append(token);
            session.bindValue(0, SecretHash(token));
            session.bindValue(1, id);
            if (!Exec(session)) return false;
        }
    }
    return true;
}

// SeededClips clips for every account, numbered as the server numbers saves, in one statement.
bool InsertClips(QSqlDatabase& db) {
    const QByteArray record = Compact(ClipRecord(QStringLiteral("@id")));
    const qsizetype at = record.indexOf("@id");
    QSqlQuery clips(db);
    clips.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
        " INSERT INTO clips (account, board, id, value, position)"
        " SELECT accounts.id, '', 'seed-' || n.i,"
        " CAST(? AS TEXT) || 'seed-' || n.i || CAST(? AS TEXT), n.i FROM accounts CROSS JOIN n"));
    clips.bindValue(0, SeededClips);
    clips.bindValue(1, QString::fromUtf8(record.left(at)));
    clips.bindValue(2, QString::fromUtf8(record.mid(at + 3)));
    return Exec(clips);
}

// Accounts for the clients, with their clips; the clients' tokens. Store
// creates the schema, but each of its calls is a commit of its own:
// saveClip went at about 2,900 clips a second on SQLite and 860 on
// PostgreSQL here, minutes for 500,000 clips. The same rows go in here in
// one transaction instead, in seconds.
std::optional<QStringList> Seed(const QString& url, int clients) {
    {
        Store store;
        if (const auto error = store.open(url)) {
            std::fprintf(stderr, "bench_server: %s\n", qPrintable(*error));
            return std::nullopt;
        }
    }
    QStringList tokens;
    bool ok = false;
    {
        QSqlDatabase db = OpenDirectly(url);
        ok = db.isOpen() && db.transaction() && InsertAccounts(db, clients, tokens) &&
             InsertClips(db) && db.commit();
        // What autovacuum and the checkpointer would do about the new rows a
        // little later, perhaps in the middle of a step, is done now.
        if (ok && db.driverName() == u"QPSQL")
            for (const char* upkeep : {"VACUUM ANALYZE", "CHECKPOINT"})
                QSqlQuery(db).exec(QString::fromLatin1(upkeep));
        if (!ok) std::fprintf(stderr, "bench_server: %s\n", qPrintable(db.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    if (!ok) return std::nullopt;
    return tokens;
}

// Where each part of the run computes, so that none slows another down: the
// load generator on the first core, tavo-server's copies on the next ones
// and PostgreSQL on the rest. A machine of fewer than eight cores shares
// them all.
struct Cores {
    int first = 0, count = 0; // none: every core
    QString list() const { return QStringLiteral("%1-%2").arg(first).arg(first + count - 1); }
};
constexpr int PinnedFrom = 8;
// Every core of the machine, whichever this process is pinned to.
int MachineCores() {
    return int(::sysconf(_SC_NPROCESSORS_ONLN));
}
// What tavo-server's copies have together: two fifths of a machine that pins.
int ServersCores() {
    return MachineCores() >= PinnedFrom ? MachineCores() * 2 / 5 : MachineCores();
}
Cores GeneratorCores() {
    return MachineCores() >= PinnedFrom ? Cores{0, 1} : Cores{};
}
Cores ServerCores(int copy, int copies) {
    const int all = MachineCores();
    if (all < PinnedFrom) return {};
    const int each = ServersCores() / copies;
    return {1 + copy * each, each};
}
Cores DatabaseCores() {
    const int all = MachineCores();
    if (all < PinnedFrom) return {};
    return {1 + ServersCores(), all - 1 - ServersCores()};
}

void Pin(qint64 pid, const Cores& cores) {
    if (cores.count == 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core = cores.first; core < cores.first + cores.count; ++core)
        CPU_SET(core, &set);
    ::sched_setaffinity(pid_t(pid), sizeof set, &set);
}

// PostgreSQL's processes, the postmaster and those it started; the
// connections it starts later take its cores with them.
void PinCluster(qint64 postmaster, const Cores& cores) {
    Pin(postmaster, cores);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid …": the name may hold spaces, never a ')' at its end.
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.value(1).toLongLong() == postmaster) Pin(entry.toLongLong(), cores);
    }
}

// tavo-server in a process of its own, as it runs for real; its access log goes to a file.
class Server {
  public:
    ~Server() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    // Copies started on one folder share its access log.
    bool start(const QString& url, const QTemporaryDir& folder, quint16 port = ServerPort,
               Cores cores = {}) {
        log_ = folder.filePath(QStringLiteral("server.log"));
        process_.setProgram(QStringLiteral(TAVO_SERVER_BINARY));
        process_.setArguments(
            {QStringLiteral("serve"), QStringLiteral("--db"), url, QStringLiteral("--listen"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
             QStringLiteral("--mail-dir"), folder.filePath(QStringLiteral("outbox"))});
        // Before it starts its threads, which take its cores with them.
        process_.setChildProcessModifier([cores] { Pin(0, cores); });
        process_.setStandardErrorFile(log_, QIODevice::Append);
        process_.start();
        QByteArray said;
        while (process_.waitForReadyRead(10000)) {
            said += process_.readAllStandardOutput();
            if (said.contains("Listening")) return true;
        }
        QFile errors(log_);
        errors.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "bench_server: tavo-server did not start: %s%s\n", said.constData(),
                     errors.readAll().constData());
        return false;
    }
    qint64 pid() const { return process_.processId(); }
    // One line a request, with the time its handler took.
    const QString& log() const { return log_; }

  private:
    QProcess process_;
    QString log_;
};

struct Step {
    int clients = 0;
    double seconds = 0;             // measured
    std::vector<double> latency;    // ms, of the answered requests, sorted
    int saves = 0;                  // answered
    int failures = 0;               // refused, broken off, wrong or later than TimeoutMs
    QMap<QByteArray, int> failedAs; // how: "503", "broken off", "late" …
    Readings used;                  // while measured
    double handler = 0;             // seconds tavo-server spent answering, while measured

    double percentile(double p) const {
        if (latency.empty()) return 0;
        return latency.at(std::max<size_t>(1, size_t(std::ceil(p * double(latency.size())))) - 1);
    }
    bool holds() const { return failures == 0 && !latency.empty() && percentile(0.99) < HeldP99Ms; }
};

// Where a client connects from: the computers of an account share an
// address, as at home, while each account has a loopback address of its
// own, as clients on the internet do, since the server bounds what any one
// address may hold.
QHostAddress ClientAddress(int client) {
    const quint32 account = quint32(client / ClientsPerAccount) % (250 * 250);
    return QHostAddress((127u << 24) | (1u << 16) | ((account / 250) << 8) | (account % 250 + 1));
}

// One request on its own connection, as the app makes it.
struct Exchange {
    QTcpSocket* socket = nullptr;
    QByteArray request;
    QByteArray received;
    qint64 started = 0; // ns on the generator's clock, before connecting
    int client = 0;
    bool save = false;
    bool measured = false;
};

struct Response {
    int status = 0;
    QByteArray body;
};

// The status and body once the whole response is in.
std::optional<Response> CompleteResponse(const QByteArray& received) {
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0) return std::nullopt;
    const QByteArray head = received.left(headEnd).toLower() + "\r\n";
    if (head.contains("\r\ntransfer-encoding: chunked\r\n")) {
        // A long list comes in parts; whole once the last, empty one is in.
        if (!received.endsWith("\r\n0\r\n\r\n")) return std::nullopt;
        QByteArray body;
        for (qsizetype at = headEnd + 4;;) {
            const qsizetype lineEnd = received.indexOf("\r\n", at);
            const qint64 size = received.mid(at, lineEnd - at).toLongLong(nullptr, 16);
            if (lineEnd < 0 || size <= 0) break;
            body += received.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        return Response{received.mid(9, 3).toInt(), body};
    }
    const QByteArray field = "\r\ncontent-length:";
    const qsizetype at = head.indexOf(field);
    if (at < 0) return std::nullopt; // tavo-server sends one or the other; else a timeout
    const qsizetype valueAt = at + field.size();
    const qint64 length =
        head.mid(valueAt, head.indexOf("\r\n", valueAt) - valueAt).trimmed().toLongLong();
    if (received.size() < headEnd + 4 + length) return std::nullopt;
    return Response{received.mid(9, 3).toInt(), received.mid(headEnd + 4, length)};
}

// Simulated clients on one thread: a queue of due requests and one timer.
class LoadGenerator {
  public:
    // revisions holds what each client saw last and is kept up to date.
    // Clients take turns among the ports, one for each copy of the server.
    LoadGenerator(const Profile& profile, const QStringList& tokens,
                  std::vector<QByteArray>& revisions, int clients, const Watched& watched,
                  const QList<quint16>& ports)
        : profile_(profile), watched_(watched), revisions_(revisions), ports_(ports),
          random_(quint32(clients)), saveGap_(1.0 / profile.saveMs) {
        for (int client = 0; client < clients; ++client) {
            tokens_.push_back(tokens.at(client).toLatin1());
            const qint64 start =
                std::uniform_int_distribution<qint64>(0, profile.rampMs() - 1)(random_);
            events_.push({start, client, false});
            events_.push(
                {start + (profile.steadySaves ? qint64(std::uniform_int_distribution<qint64>(
                                                    0, qint64(profile.saveMs) - 1)(random_))
                                              : saveGap()),
                 client, true});
        }
    }

    // The ramp, the measured window, then the answers still on their way.
    Step run() {
        Step step;
        step.clients = int(tokens_.size());
        Readings before;
        qint64 windowStart = 0;
        next_.setSingleShot(true);
        next_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&next_, &QTimer::timeout, [this] { sendDue(); });
        QObject::connect(&sweep_, &QTimer::timeout, [this] { expireLate(); });
        sweep_.start(250);
        QTimer::singleShot(int(profile_.rampMs()), &loop_, [&] {
            measuring_ = true;
            windowStart = clock_.nsecsElapsed();
            before = Readings::now(watched_);
        });
        QTimer::singleShot(int(profile_.rampMs() + MeasureMs), &loop_, [&] {
            measuring_ = false;
            over_ = true;
            next_.stop();
            step.seconds = double(clock_.nsecsElapsed() - windowStart) / 1e9;
            step.used = Readings::now(watched_) - before;
            if (inFlight_.empty()) loop_.quit();
        });
        clock_.start();
        sendDue();
        loop_.exec();
        step.latency = std::move(latency_);
        std::sort(step.latency.begin(), step.latency.end());
        step.saves = saves_;
        step.failures = failures_;
        step.failedAs = std::move(failedAs_);
        step.handler =
            HandlerSeconds(watched_.log, before.logged, before.logged + step.used.logged);
        return step;
    }

  private:
    struct Event {
        qint64 due = 0; // ms from the start
        int client = 0;
        bool save = false;
        bool operator>(const Event& other) const { return due > other.due; }
    };

    qint64 saveGap() {
        return profile_.steadySaves ? qint64(profile_.saveMs) : qint64(saveGap_(random_));
    }

    void sendDue() {
        while (!events_.empty() && events_.top().due <= clock_.elapsed()) {
            const Event event = events_.top();
            events_.pop();
            send(event.client, event.save);
            events_.push(
                {event.due + (event.save ? saveGap() : profile_.pollMs), event.client, event.save});
        }
        if (!over_) next_.start(int(std::max<qint64>(0, events_.top().due - clock_.elapsed())));
    }

    void send(int client, bool save) {
        auto owned = std::make_unique<Exchange>();
        Exchange* exchange = owned.get();
        exchange->client = client;
        exchange->save = save;
        exchange->measured = measuring_;
        const QByteArray body = save ? SaveBody(QUuid::createUuid().toString(QUuid::WithoutBraces))
                                     : ListBody(revisions_.at(size_t(client)));
        exchange->request = HttpRequest(body, tokens_.at(size_t(client)));
        exchange->socket = new QTcpSocket;
        exchange->socket->setProxy(QNetworkProxy::NoProxy);
        exchange->socket->bind(ClientAddress(client));
        QObject::connect(exchange->socket, &QTcpSocket::connected, exchange->socket,
                         [exchange] { exchange->socket->write(exchange->request); });
        QObject::connect(exchange->socket, &QTcpSocket::readyRead, exchange->socket,
                         [this, exchange] { receive(exchange); });
        QObject::connect(
            exchange->socket, &QTcpSocket::errorOccurred, exchange->socket, [this, exchange] {
                finish(exchange, false, "broken off: " + exchange->socket->errorString().toUtf8());
            });
        inFlight_.emplace(exchange, std::move(owned));
        exchange->started = clock_.nsecsElapsed();
        exchange->socket->connectToHost(QHostAddress::LocalHost, ports_.at(client % ports_.size()));
    }

    void receive(Exchange* exchange) {
        exchange->received += exchange->socket->readAll();
        if (const auto response = CompleteResponse(exchange->received)) {
            const bool ok = accepted(*response, *exchange);
            finish(exchange, ok, ok ? QByteArray() : QByteArray::number(response->status));
        }
    }

    // Whether the answer is the one the app expects; a list's revision is kept for the next.
    bool accepted(const Response& response, const Exchange& exchange) {
        if (response.status != 200) return false;
        if (exchange.save) return response.body.contains("\"ok\":true");
        // The keys come sorted, so "revision" follows the clips: found from the
        // end without reading through them.
        const QByteArray key = "\"revision\":\"";
        const qsizetype at = response.body.lastIndexOf(key);
        const qsizetype end = at < 0 ? -1 : response.body.indexOf('"', at + key.size());
        if (end < 0) return false;
        revisions_.at(size_t(exchange.client)) =
            response.body.mid(at + key.size(), end - at - key.size());
        return true;
    }

    void finish(Exchange* exchange, bool answered, const QByteArray& how = "late") {
        const double ms = double(clock_.nsecsElapsed() - exchange->started) / 1e6;
        if (exchange->measured) {
            if (answered && ms <= double(TimeoutMs)) {
                latency_.push_back(ms);
                saves_ += exchange->save;
            } else {
                ++failures_;
                ++failedAs_[answered ? QByteArray("late") : how];
            }
        }
        QObject::disconnect(exchange->socket, nullptr, nullptr, nullptr);
        exchange->socket->abort();
        exchange->socket->deleteLater();
        inFlight_.erase(exchange);
        if (over_ && inFlight_.empty()) loop_.quit();
    }

    void expireLate() {
        const qint64 limit = clock_.nsecsElapsed() - TimeoutMs * 1000000;
        std::vector<Exchange*> late;
        for (const auto& [exchange, owned] : inFlight_)
            if (exchange->started < limit) late.push_back(exchange);
        for (Exchange* exchange : late)
            finish(exchange, false);
    }

    const Profile& profile_;
    Watched watched_;
    std::vector<QByteArray>& revisions_;
    QList<quint16> ports_;
    std::mt19937 random_;
    std::exponential_distribution<double> saveGap_;
    std::vector<QByteArray> tokens_;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
    std::unordered_map<Exchange*, std::unique_ptr<Exchange>> inFlight_;
    std::vector<double> latency_;
    int saves_ = 0;
    int failures_ = 0;
    QMap<QByteArray, int> failedAs_;
    bool measuring_ = false;
    bool over_ = false;
    QElapsedTimer clock_;
    QTimer next_;
    QTimer sweep_;
    QEventLoop loop_;
};

double Share(double cpuSeconds, double seconds) {
    return seconds > 0 ? 100 * cpuSeconds / seconds : 0;
}

// A database in its own processes has its CPU time shown on its own; what
// the machine spent beyond the three is other programs'.
void Print(const char* database, const Step& step, bool separateDatabase) {
    const Readings& used = step.used;
    const QByteArray databaseCpu =
        separateDatabase
            ? QByteArray(database) + ' ' +
                  QByteArray::number(Share(used.database, step.seconds), 'f', 0) + "%, "
            : QByteArray();
    const double others = used.machine - used.server - used.database - used.generator;
    QByteArray how;
    for (auto kind = step.failedAs.cbegin(); kind != step.failedAs.cend(); ++kind)
        how += (how.isEmpty() ? " (" : ", ") + kind.key() + ": " + QByteArray::number(kind.value());
    if (!how.isEmpty()) how += ')';
    std::printf("%s, %d clients: %.0f requests/s, %.1f saves/s, p50 %.1f ms, p99 %.1f ms, "
                "max %.0f ms, %d failed%s, %lld connections turned away; tavo-server answering "
                "%.0f%% of the time; CPU: tavo-server %.0f%%, %sload generator %.0f%%, others "
                "%.0f%%, machine %.0f%% of %d00%% -> %s\n",
                database, step.clients, double(step.latency.size()) / step.seconds,
                step.saves / step.seconds, step.percentile(0.5), step.percentile(0.99),
                step.percentile(1), step.failures, how.constData(), used.overflows,
                Share(step.handler, step.seconds), Share(used.server, step.seconds),
                databaseCpu.constData(), Share(used.generator, step.seconds),
                Share(std::max(0.0, others), step.seconds), Share(used.machine, step.seconds),
                MachineCores(), step.holds() ? "holds" : "does not hold");
    std::fflush(stdout);
}

// What the figures of the step that did not hold point at: every thread or
// queue that was full, or that none was.
void PrintLimit(const char* database, const Step& step, int threads) {
    const double handler = Share(step.handler, step.seconds);
    const double server = Share(step.used.server, step.seconds);
    const double generator = Share(step.used.generator, step.seconds);
    const double machine = Share(step.used.machine, step.seconds);
    const int cores = MachineCores();
    QStringList found;
    if (server >= 80.0 * ServersCores())
        found.append(
            QStringLiteral("tavo-server took all its cores (its CPU %1%)").arg(server, 0, 'f', 0));
    if (handler >= 100.0 * threads)
        found.append(QStringLiteral("tavo-server's requests waited: %1 at once on average, "
                                    "beyond its %2 threads")
                         .arg(handler / 100, 0, 'f', 1)
                         .arg(threads));
    if (generator >= 80)
        found.append(QStringLiteral("the load generator's thread was busy %1% of the time, so "
                                    "it fell behind too")
                         .arg(generator, 0, 'f', 0));
    if (machine >= 90.0 * cores)
        found.append(QStringLiteral("the machine's %1 cores were %2% busy")
                         .arg(cores)
                         .arg(machine / cores, 0, 'f', 0));
    if (step.used.overflows > 0)
        found.append(QStringLiteral("the listen queue overflowed %1 times, and each of those "
                                    "clients waited a second to try again")
                         .arg(step.used.overflows));
    if (found.isEmpty()) found.append(QStringLiteral("nothing measured here was full"));
    std::printf("%s limit: %s\n", database, qPrintable(found.join(QStringLiteral("; "))));
    std::fflush(stdout);
}

// Seeds the database for the largest step, starts copies of tavo-server on
// it and runs the steps until one does not hold or the time is up.
// postmaster is the PostgreSQL cluster's process, 0 for SQLite.
bool Measure(const char* database, const QString& url, const Profile& profile, int copies = 1,
             qint64 postmaster = 0) {
    const QList<int> steps = Steps(profile);
    QByteArray name = QByteArray(database) + ", " + profile.name;
    if (copies > 1) name += ", " + QByteArray::number(copies) + " copies";
    QElapsedTimer spent;
    spent.start();
    const std::optional<QStringList> tokens = Seed(url, steps.last());
    if (!tokens) return false;
    const qsizetype accounts = (tokens->size() + ClientsPerAccount - 1) / ClientsPerAccount;
    std::printf("%s: seeded %lld accounts, %lld sessions and %lld clips in %.1f s\n",
                name.constData(), qint64(accounts), qint64(tokens->size()),
                qint64(accounts) * SeededClips, double(spent.elapsed()) / 1000);
    std::fflush(stdout);
    QTemporaryDir folder;
    std::vector<std::unique_ptr<Server>> servers;
    Watched watched{{}, postmaster, QString()};
    QList<quint16> ports;
    for (int copy = 0; copy < copies; ++copy) {
        servers.push_back(std::make_unique<Server>());
        const quint16 port = quint16(ServerPort + 2 * copy);
        if (!servers.back()->start(url, folder, port, ServerCores(copy, copies))) return false;
        watched.servers.append(servers.back()->pid());
        watched.log = servers.back()->log();
        ports.append(port);
    }
    // Every client has seen its account as seeded, and keeps what it saw
    // from step to step, like a computer asleep in between: the first list
    // after waking brings everything only when the other computer saved.
    std::vector<QByteArray> revisions(size_t(tokens->size()), QByteArray::number(SeededClips));
    std::optional<Step> held;
    for (const int clients : steps) {
        if (spent.elapsed() + profile.rampMs() + MeasureMs > BudgetMs) {
            std::printf("%s: out of time before %d clients\n", name.constData(), clients);
            break;
        }
        const Step step = LoadGenerator(profile, *tokens, revisions, clients, watched, ports).run();
        Print(name.constData(), step, postmaster != 0);
        if (!step.holds()) {
            PrintLimit(name.constData(), step, DefaultQuickThreads(url) * copies);
            break;
        }
        held = step;
    }
    if (held)
        std::printf("%s held: %d clients, %.1f saves/s sustained\n", name.constData(),
                    held->clients, held->saves / held->seconds);
    else
        std::printf("%s held: no step\n", name.constData());
    std::fflush(stdout);
    return true;
}

// Peak resident memory of a process so far, in MiB.
double PeakMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// One account of 260 one-MiB clips is listed while a small account lists
// again and again: how long the big list takes, what it adds to the
// server's memory, and what it does to the small account's lists.
bool MeasureBigList(const char* database, const QString& url) {
    const std::optional<QStringList> tokens = Seed(url, 2);
    if (!tokens) return false;
    const QByteArray bigToken = NewToken().toLatin1();
    {
        QSqlDatabase db = OpenDirectly(url);
        QSqlQuery account(db);
        account.prepare(QStringLiteral("INSERT INTO accounts (email, password_hash, verified)"
                                       " VALUES ('big@example.org', 'x', 1) RETURNING id"));
        bool ok = db.transaction() && Exec(account) && account.next();
        const qint64 id = ok ? account.value(0).toLongLong() : 0;
        account.finish();
        QSqlQuery session(db);
        session.prepare(QStringLiteral("INSERT INTO sessions (token_hash, account) VALUES (?, ?)"));
        session.bindValue(0, SecretHash(QString::fromLatin1(bigToken)));
        session.bindValue(1, id);
        ok = ok && Exec(session);
        QSqlQuery clip(db);
        clip.prepare(QStringLiteral("INSERT INTO clips (account, board, id, value, position, size)"
                                    " VALUES (?, '', ?, ?, ?, ?)"));
        const QString text(1 << 20, u'b');
        for (int i = 0; ok && i < 260; ++i) {
            const QByteArray value =
                Compact({{QStringLiteral("id"), QStringLiteral("big-%1").arg(i)},
                         {QStringLiteral("text"), text}});
            clip.bindValue(0, id);
            clip.bindValue(1, QStringLiteral("big-%1").arg(i));
            clip.bindValue(2, QString::fromUtf8(value));
            clip.bindValue(3, i + 1);
            clip.bindValue(4, value.size());
            ok = Exec(clip);
        }
        ok = ok && db.commit();
        db.close();
        if (!ok) return false;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    QTemporaryDir folder;
    Server server;
    if (!server.start(url, folder)) return false;
    const double before = PeakMiB(server.pid());

    QTcpSocket big;
    qint64 received = 0;
    QElapsedTimer clock;
    QEventLoop loop;
    double bigSeconds = 0;
    QObject::connect(&big, &QTcpSocket::connected, &big,
                     [&] { big.write(HttpRequest(ListBody(""), bigToken)); });
    QObject::connect(&big, &QTcpSocket::readyRead, &big, [&] {
        const QByteArray part = big.readAll();
        received += part.size();
        if (part.endsWith("\r\n0\r\n\r\n")) {
            bigSeconds = double(clock.nsecsElapsed()) / 1e9;
            big.disconnectFromHost();
        }
    });
    clock.start();
    big.connectToHost(QHostAddress::LocalHost, ServerPort);
    // Meanwhile a small account lists, one list after another.
    std::vector<double> small;
    const QByteArray smallToken = tokens->first().toLatin1();
    std::function<void()> listSmall = [&] {
        auto* socket = new QTcpSocket;
        auto* buffer = new QByteArray;
        const qint64 started = clock.nsecsElapsed();
        QObject::connect(socket, &QTcpSocket::connected, socket,
                         [=] { socket->write(HttpRequest(ListBody(""), smallToken)); });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, buffer, started] {
            *buffer += socket->readAll();
            if (!CompleteResponse(*buffer)) return;
            small.push_back(double(clock.nsecsElapsed() - started) / 1e6);
            delete buffer;
            socket->deleteLater();
            if (bigSeconds == 0)
                listSmall();
            else
                loop.quit();
        });
        socket->connectToHost(QHostAddress::LocalHost, ServerPort);
    };
    listSmall();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    std::sort(small.begin(), small.end());
    std::printf("%s, an account of 260 MiB: listed in %.1f s (%.0f MiB sent), the server's peak "
                "memory %.0f MiB before, %.0f MiB after; a small account's %zu lists meanwhile: "
                "p50 %.1f ms, p99 %.1f ms\n",
                database, bigSeconds, double(received) / (1 << 20), before, PeakMiB(server.pid()),
                small.size(), small.empty() ? 0.0 : small[small.size() / 2],
                small.empty() ? 0.0 : small[size_t(double(small.size() - 1) * 0.99)]);
    std::fflush(stdout);
    return bigSeconds > 0;
}

// Sends this process's output to a file while it lives: the cluster's tools
// say a lot, and it matters only when they fail.
class QuietOutput {
  public:
    explicit QuietOutput(const QString& path) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int file =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        for (int fd : {1, 2}) {
            saved_[fd - 1] = ::dup(fd);
            ::dup2(file, fd);
        }
        ::close(file);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {1, 2}) {
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
        }
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

  private:
    int saved_[2] = {-1, -1};
};

// A fresh SQLite file for each run.
bool MeasureSqlite(const std::function<bool(const QString& url)>& run) {
    QTemporaryDir folder;
    return run(QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("tavo.db")));
}

// A fresh PostgreSQL cluster for each run; run gets its address and postmaster.
bool MeasurePostgres(const std::function<bool(const QString& url, qint64 postmaster)>& run) {
    QTemporaryDir folder;
    const QString said = folder.filePath(QStringLiteral("cluster.log"));
    auto postgres = std::make_unique<Postgres>();
    const quint16 port = Postgres::FreePort();
    bool started = false;
    {
        QuietOutput quiet(said);
        started = postgres->start(port);
    }
    if (!started) {
        QFile log(said);
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "bench_server: the PostgreSQL cluster did not start:\n%s\n",
                     log.readAll().constData());
        return false;
    }
    PinCluster(postgres->pid(), DatabaseCores());
    // The cluster is thrown away afterwards, so its default database will do.
    const bool measured =
        run(QStringLiteral("postgres://postgres@127.0.0.1:%1/postgres").arg(port), postgres->pid());
    QuietOutput quiet(said);
    postgres.reset();
    return measured;
}

} // namespace

// TAVO_BENCH_SERVER_RUNS="sqlite-heavy,big" picks runs by name; all by default.
bool Wanted(const char* run) {
    const QByteArray given = qgetenv("TAVO_BENCH_SERVER_RUNS");
    return given.isEmpty() || given.split(',').contains(run);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RaiseFileLimit();
    if (!InitCrypto()) {
        std::fprintf(stderr, "bench_server: no crypto\n");
        return 1;
    }
    std::printf(
        "tavo-server under simulated Tavo clients, %d an account, %d clips an account at start, "
        "%lld-byte text clips, an address an account, a new connection for every request: as "
        "the app (a list every %lld s, a save about once a minute) and heavy (a list and a save "
        "every %lld s)\n",
        ClientsPerAccount, SeededClips,
        qint64(Compact(ClipRecord(QUuid::createUuid().toString(QUuid::WithoutBraces))).size()),
        Realistic.pollMs / 1000, Heavy.pollMs / 1000);
    Pin(0, GeneratorCores());
    if (GeneratorCores().count == 0)
        std::printf("tavo-server and this load generator (one thread) share this machine's %d "
                    "cores: latencies include the generator's own delays\n",
                    MachineCores());
    else
        std::printf("of this machine's %d cores, the load generator (one thread) runs on core "
                    "0, tavo-server on %s (two copies: %s and %s), PostgreSQL on %s\n",
                    MachineCores(), qPrintable(ServerCores(0, 1).list()),
                    qPrintable(ServerCores(0, 2).list()), qPrintable(ServerCores(1, 2).list()),
                    qPrintable(DatabaseCores().list()));
    std::printf("each step: a ramp of one poll interval, %lld s measured; it holds when p99 < "
                "%.0f ms and no request failed\n",
                MeasureMs / 1000, HeldP99Ms);
    std::fflush(stdout);
    bool ok = true;
    for (const Profile* profile : {&Realistic, &Heavy}) {
        const char* run = profile == &Realistic ? "sqlite" : "sqlite-heavy";
        if (ok && Wanted(run))
            ok =
                MeasureSqlite([&](const QString& url) { return Measure("SQLite", url, *profile); });
    }
    if (ok && Wanted("big"))
        ok = MeasureSqlite([](const QString& url) { return MeasureBigList("SQLite", url); });
    for (const Profile* profile : {&Realistic, &Heavy})
        for (const int copies : {1, 2}) {
            const QByteArray run = QByteArray("postgres") + (profile == &Heavy ? "-heavy" : "") +
                                   (copies == 2 ? "-2" : "");
            if (ok && Wanted(run.constData()))
                ok = MeasurePostgres([&](const QString& url, qint64 postmaster) {
                    return Measure("PostgreSQL", url, *profile, copies, postmaster);
                });
        }
    if (ok && Wanted("postgres-big"))
        ok = MeasurePostgres(
            [](const QString& url, qint64) { return MeasureBigList("PostgreSQL", url); });
    return ok ? 0 : 1;
}
