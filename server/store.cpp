#include "store.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace {

// Each entry brings the schema from its position to the next version. The
// same text serves SQLite and PostgreSQL: {key} and {real} are each one's own
// spelling of an automatic key and of a double.
const char* const Migrations[] = {
    "CREATE TABLE accounts (id {key}, email TEXT NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL, verified INTEGER NOT NULL DEFAULT 0,"
    " revision BIGINT NOT NULL DEFAULT 0, settings TEXT);"
    "CREATE TABLE codes (account BIGINT PRIMARY KEY REFERENCES accounts(id),"
    " code_hash TEXT NOT NULL, expires {real} NOT NULL, tries INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY,"
    " account BIGINT NOT NULL REFERENCES accounts(id));"
    "CREATE TABLE resets (token_hash TEXT PRIMARY KEY,"
    " account BIGINT NOT NULL REFERENCES accounts(id), expires {real} NOT NULL);"
    "CREATE TABLE clips (account BIGINT NOT NULL REFERENCES accounts(id),"
    " board TEXT NOT NULL, id TEXT NOT NULL, value TEXT NOT NULL, position BIGINT NOT NULL,"
    " PRIMARY KEY (account, board, id));",
};

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

Store::~Store() {
    if (connection_.isEmpty()) return;
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

std::optional<QString> Store::open(const QString& url) {
    connection_ = QUuid::createUuid().toString();
    QSqlDatabase db;
    if (url.startsWith(u"sqlite:")) {
        const QString path = url.mid(7);
        if (path.isEmpty()) return QStringLiteral("no database file given");
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else if (url.startsWith(u"postgres://") || url.startsWith(u"postgresql://")) {
        const QUrl address(url);
        if (!address.isValid() || address.path().size() < 2)
            return QStringLiteral("give the database as postgres://user:password@host:port/name");
        postgres_ = true;
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
        db.setHostName(address.host());
        db.setPort(address.port(5432));
        db.setUserName(address.userName());
        db.setPassword(address.password());
        db.setDatabaseName(address.path().mid(1));
    } else {
        return QStringLiteral("unsupported database: use sqlite:PATH or postgres://…");
    }
    if (!db.open()) return db.lastError().text();
    if (!postgres_) {
        QSqlQuery pragma(db);
        // One writer at a time with readers alongside; each commit reaches the disk.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    if (!migrate()) return QStringLiteral("could not bring the database up to date");
    return std::nullopt;
}

bool Store::migrate() {
    QSqlDatabase db = QSqlDatabase::database(connection_);
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")))
        return false;
    q.exec(QStringLiteral("SELECT version FROM schema_version"));
    int version = q.next() ? q.value(0).toInt() : -1;
    if (version < 0) {
        if (!q.exec(QStringLiteral("INSERT INTO schema_version VALUES (0)"))) return false;
        version = 0;
    }
    const int latest = int(std::size(Migrations));
    for (; version < latest; ++version) {
        if (!db.transaction()) return false;
        bool ok = true;
        QString script = QString::fromLatin1(Migrations[version]);
        script.replace(QStringLiteral("{key}"), postgres_ ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                          : QStringLiteral("INTEGER PRIMARY KEY"));
        script.replace(QStringLiteral("{real}"),
                       postgres_ ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"));
        for (const QString& statement : script.split(u';', Qt::SkipEmptyParts))
            ok = ok && q.exec(statement);
        ok =
            ok && q.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(version + 1));
        if (!ok || !db.commit()) {
            db.rollback();
            return false;
        }
    }
    return true;
}

std::optional<Account> Store::account(const QString& email) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(
        QStringLiteral("SELECT id, email, password_hash, verified FROM accounts WHERE email = ?"));
    q.addBindValue(email);
    if (!q.exec() || !q.next()) return std::nullopt;
    return Account{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray(),
                   q.value(3).toBool()};
}

std::optional<qint64> Store::createAccount(const QString& email, const QByteArray& passwordHash) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(
        QStringLiteral("INSERT INTO accounts (email, password_hash) VALUES (?, ?) RETURNING id"));
    q.addBindValue(email);
    q.addBindValue(QString::fromLatin1(passwordHash));
    if (!q.exec() || !q.next()) return std::nullopt;
    return q.value(0).toLongLong();
}

namespace {

bool run(const QString& connection, const QString& sql, const QVariantList& values) {
    QSqlQuery q(QSqlDatabase::database(connection));
    q.prepare(sql);
    for (const QVariant& value : values)
        q.addBindValue(value);
    return q.exec();
}

} // namespace

bool Store::setPassword(qint64 account, const QByteArray& passwordHash) {
    return run(connection_, QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"),
               {QString::fromLatin1(passwordHash), account});
}

bool Store::setVerified(qint64 account) {
    return run(connection_, QStringLiteral("UPDATE accounts SET verified = 1 WHERE id = ?"),
               {account});
}

bool Store::setCode(qint64 account, const QString& codeHash, double expires) {
    return run(
        connection_,
        QStringLiteral("INSERT INTO codes (account, code_hash, expires, tries) VALUES (?, ?, ?, 0)"
                       " ON CONFLICT (account) DO UPDATE SET code_hash = excluded.code_hash,"
                       " expires = excluded.expires, tries = 0"),
        {account, codeHash, expires});
}

std::optional<Code> Store::code(qint64 account) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral("SELECT code_hash, expires, tries FROM codes WHERE account = ?"));
    q.addBindValue(account);
    if (!q.exec() || !q.next()) return std::nullopt;
    return Code{q.value(0).toString(), q.value(1).toDouble(), q.value(2).toInt()};
}

bool Store::countWrongCode(qint64 account) {
    return run(connection_, QStringLiteral("UPDATE codes SET tries = tries + 1 WHERE account = ?"),
               {account});
}

bool Store::clearCode(qint64 account) {
    return run(connection_, QStringLiteral("DELETE FROM codes WHERE account = ?"), {account});
}

bool Store::addSession(const QString& tokenHash, qint64 account) {
    return run(connection_,
               QStringLiteral("INSERT INTO sessions (token_hash, account) VALUES (?, ?)"),
               {tokenHash, account});
}

std::optional<qint64> Store::sessionAccount(const QString& tokenHash) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral("SELECT account FROM sessions WHERE token_hash = ?"));
    q.addBindValue(tokenHash);
    if (!q.exec() || !q.next()) return std::nullopt;
    return q.value(0).toLongLong();
}

bool Store::removeSession(const QString& tokenHash) {
    return run(connection_, QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"),
               {tokenHash});
}

bool Store::addReset(const QString& tokenHash, qint64 account, double expires) {
    return run(connection_,
               QStringLiteral("INSERT INTO resets (token_hash, account, expires) VALUES (?, ?, ?)"),
               {tokenHash, account, expires});
}

std::optional<qint64> Store::takeReset(const QString& tokenHash, double now) {
    QSqlDatabase db = QSqlDatabase::database(connection_);
    if (!db.transaction()) return std::nullopt;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT account, expires FROM resets WHERE token_hash = ?"));
    q.addBindValue(tokenHash);
    std::optional<qint64> account;
    if (q.exec() && q.next() && q.value(1).toDouble() > now) account = q.value(0).toLongLong();
    q.finish();
    run(connection_, QStringLiteral("DELETE FROM resets WHERE token_hash = ?"), {tokenHash});
    if (!db.commit()) {
        db.rollback();
        return std::nullopt;
    }
    return account;
}

qint64 Store::revision(qint64 account) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral("SELECT revision FROM accounts WHERE id = ?"));
    q.addBindValue(account);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

QJsonArray Store::clips(qint64 account) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral(
        "SELECT value FROM clips WHERE account = ? AND board = '' ORDER BY position"));
    q.addBindValue(account);
    QJsonArray out;
    if (!q.exec()) return out;
    while (q.next())
        out.append(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object());
    return out;
}

QJsonValue Store::settings(qint64 account) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral("SELECT settings FROM accounts WHERE id = ?"));
    q.addBindValue(account);
    if (!q.exec() || !q.next() || q.value(0).isNull()) return QJsonValue::Null;
    return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
}

Usage Store::usage(qint64 account, const QString& board, const QString& id) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(LENGTH(value)), 0) FROM clips"
                             " WHERE account = ? AND NOT (board = ? AND id = ?)"));
    q.addBindValue(account);
    q.addBindValue(board);
    q.addBindValue(id);
    if (!q.exec() || !q.next()) return {};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

template <typename F> std::optional<qint64> Store::change(qint64 account, F f) {
    QSqlDatabase db = QSqlDatabase::database(connection_);
    if (!db.transaction()) return std::nullopt;
    const bool ok =
        f() &&
        run(connection_, QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id = ?"),
            {account});
    if (!ok || !db.commit()) {
        db.rollback();
        return std::nullopt;
    }
    return revision(account);
}

std::optional<qint64> Store::saveClip(qint64 account, const QString& board, const QString& id,
                                      const QJsonObject& value) {
    return change(account, [&] {
        // A new clip goes after the others; a saved one keeps its place.
        return run(connection_,
                   QStringLiteral("INSERT INTO clips (account, board, id, value, position) VALUES"
                                  " (?, ?, ?, ?, (SELECT revision + 1 FROM accounts WHERE id = ?))"
                                  " ON CONFLICT (account, board, id) DO UPDATE"
                                  " SET value = excluded.value"),
                   {account, board, id, compact(value), account});
    });
}

std::optional<qint64> Store::deleteClip(qint64 account, const QString& board, const QString& id) {
    return change(account, [&] {
        return run(connection_,
                   QStringLiteral("DELETE FROM clips WHERE account = ? AND board = ? AND id = ?"),
                   {account, board, id});
    });
}

std::optional<qint64> Store::saveSettings(qint64 account, const QJsonObject& settings) {
    return change(account, [&] {
        return run(connection_, QStringLiteral("UPDATE accounts SET settings = ? WHERE id = ?"),
                   {compact(settings), account});
    });
}
