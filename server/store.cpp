#include "store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <type_traits>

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

    // Shared pinboards; their clips are rows of "clips" under the owner's account.
    "CREATE TABLE boards (id {key}, name TEXT NOT NULL UNIQUE,"
    " owner BIGINT NOT NULL REFERENCES accounts(id));"
    "CREATE TABLE members (board BIGINT NOT NULL REFERENCES boards(id),"
    " account BIGINT NOT NULL REFERENCES accounts(id), role TEXT NOT NULL,"
    " PRIMARY KEY (board, account));"
    "CREATE INDEX members_by_account ON members (account);"
    "CREATE TABLE invitations (code_hash TEXT PRIMARY KEY,"
    " board BIGINT NOT NULL REFERENCES boards(id), role TEXT NOT NULL, expires {real} NOT NULL);"
    // Sign-in tries, so that every copy of the service counts the same ones.
    "CREATE TABLE attempts (key_hash TEXT NOT NULL, at {real} NOT NULL);"
    "CREATE INDEX attempts_by_key ON attempts (key_hash);"
    "CREATE INDEX attempts_by_time ON attempts (at);",

    // Sessions end unused; an account's room is kept as running totals of
    // UTF-8 bytes, not summed at every save. A last use of 0 is a session
    // from before, whose first use now starts its clock.
    "ALTER TABLE sessions ADD COLUMN last_used {real} NOT NULL DEFAULT 0;"
    "CREATE INDEX sessions_by_account ON sessions (account);"
    "CREATE INDEX resets_by_account ON resets (account);"
    "ALTER TABLE clips ADD COLUMN size BIGINT NOT NULL DEFAULT 0;"
    "UPDATE clips SET size = {octets}(value);"
    "ALTER TABLE accounts ADD COLUMN used_records BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE accounts ADD COLUMN used_bytes BIGINT NOT NULL DEFAULT 0;"
    "UPDATE accounts SET"
    " used_records = (SELECT COUNT(*) FROM clips WHERE clips.account = accounts.id),"
    " used_bytes = (SELECT COALESCE(SUM(size), 0) FROM clips WHERE clips.account = accounts.id);",

    // Lists read clips in order from here, instead of sorting a whole account
    // in memory first.
    "CREATE INDEX clips_in_order ON clips (account, board, position);",

    // A try is counted before it is answered and forgotten when it proves
    // the password right; its id finds its rows, which may share a time.
    "ALTER TABLE attempts ADD COLUMN try_id TEXT;",
};

// How long a sign-in try counts, at the most: older ones are forgotten.
constexpr double LongestAttemptWindow = 24 * 60 * 60;
// A session's last use is written again after this long, not at every request.
constexpr double SessionUseGranularity = 60 * 60;

} // namespace

Store::~Store() {
    if (connection_.isEmpty()) return;
    statements_.clear();
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

std::optional<QString> Store::open(const QString& url, Missing missing) {
    connection_ = QUuid::createUuid().toString();
    QSqlDatabase db;
    if (url.startsWith(u"sqlite:")) {
        const QString path = url.mid(7);
        if (path.isEmpty()) return QStringLiteral("no database file given");
        const QFileInfo file(path);
        address_ = QStringLiteral("sqlite:") + file.absoluteFilePath();
        if (missing == Missing::Refuse) {
            // Opening a file that is not there would make it.
            struct stat status;
            if (::stat(QFile::encodeName(path).constData(), &status) != 0)
                return errno == EACCES
                           ? QStringLiteral("cannot reach %1: run this as root or as the user "
                                            "the service runs as")
                                 .arg(file.absoluteFilePath())
                           : QStringLiteral("there is no database at %1; give the service's "
                                            "with --db")
                                 .arg(file.absoluteFilePath());
        }
        // The file holds addresses and password hashes: only the service reads it.
        if (!file.dir().exists() &&
            (!QDir().mkpath(file.absolutePath()) ||
             !QFile::setPermissions(file.absolutePath(),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)))
            return QStringLiteral("cannot make the folder %1").arg(file.absolutePath());
        if (!file.exists()) QFile(path).open(QIODevice::WriteOnly);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else if (url.startsWith(u"postgres://") || url.startsWith(u"postgresql://")) {
        const QUrl address(url);
        if (!address.isValid() || address.path().size() < 2)
            return QStringLiteral("give the database as postgres://user@host:port/name");
        if (!address.password().isEmpty())
            return QStringLiteral("put the database password in PGPASSWORD or ~/.pgpass, not in "
                                  "the address, where every user of this computer could read it");
        address_ = url;
        postgres_ = true;
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
        db.setHostName(address.host());
        db.setPort(address.port(5432));
        db.setUserName(address.userName());
        db.setDatabaseName(address.path().mid(1));
    } else {
        return QStringLiteral("unsupported database: use sqlite:PATH or postgres://…");
    }
    if (!connect()) {
        // What the database itself said (no such database, nobody listening),
        // on one line.
        const QSqlError error = QSqlDatabase::database(connection_, false).lastError();
        return QStringLiteral("cannot open the database %1: %2")
            .arg(address_, (error.databaseText().isEmpty() ? error.text() : error.databaseText())
                               .simplified());
    }
    // A database the service never ran on has no accounts for a command to
    // act on; bringing it up to date would only hide the wrong address.
    if (missing == Missing::Refuse && !db.tables().contains(QStringLiteral("schema_version")))
        return QStringLiteral("the database %1 holds no Tavo accounts: the service has never run "
                              "on it; give the service's with --db")
            .arg(address_);
    return migrate();
}

std::optional<QString> Store::backUpTo(const QString& file) {
    if (postgres_)
        return QStringLiteral("back a PostgreSQL database up with its own tool: pg_dump -Fc -f "
                              "FILE '%1'")
            .arg(address_);
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
        return QStringLiteral("%1 is there already: give a new file").arg(file);
    // One read transaction of SQLite's own: every table as of one moment,
    // while writers go on.
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(QFileInfo(file).absoluteFilePath());
    if (!q.exec())
        return QStringLiteral("cannot write %1: %2").arg(file, q.lastError().databaseText());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    return std::nullopt;
}

bool Store::connect() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.open()) return false;
    if (postgres_) {
        // Notices such as "already exists, skipping" are not the service's to print.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // No request waits on the database for longer than this.
        QSqlQuery(db).exec(QStringLiteral("SET statement_timeout = 10000"));
    } else {
        QSqlQuery pragma(db);
        // One writer at a time with readers alongside; each commit reaches the disk.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return true;
}

bool Store::reconnected() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // A statement the database refused on a live connection stays refused.
    if (QSqlQuery(db).exec(QStringLiteral("SELECT 1"))) return false;
    statements_.clear();
    db.close();
    return connect();
}

namespace {

std::mutex& SqliteWriters() {
    static std::mutex writers;
    return writers;
}

} // namespace

bool Store::begin() {
    if (!postgres_) writing_ = std::unique_lock(SqliteWriters());
    const QString sql = postgres_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    inTransaction_ = QSqlQuery(QSqlDatabase::database(connection_)).exec(sql) ||
                     (reconnected() && QSqlQuery(QSqlDatabase::database(connection_)).exec(sql));
    if (!inTransaction_ && writing_) writing_.unlock();
    return inTransaction_;
}

bool Store::commit() {
    if (QSqlQuery(QSqlDatabase::database(connection_)).exec(QStringLiteral("COMMIT"))) {
        inTransaction_ = false;
        if (writing_) writing_.unlock();
        return true;
    }
    rollback();
    return false;
}

void Store::rollback() {
    QSqlQuery(QSqlDatabase::database(connection_)).exec(QStringLiteral("ROLLBACK"));
    inTransaction_ = false;
    if (writing_) writing_.unlock();
}

std::optional<QString> Store::migrate() {
    const int latest = int(std::size(Migrations));
    const QString failed = QStringLiteral("could not bring the database up to date");
    for (;;) {
        if (!begin()) return failed;
        QSqlQuery q(QSqlDatabase::database(connection_));
        // Copies of the service starting together take turns.
        if (postgres_) q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7304)"));
        bool ok = q.exec(QStringLiteral(
                      "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) &&
                  q.exec(QStringLiteral("SELECT version FROM schema_version"));
        int version = ok && q.next() ? q.value(0).toInt() : -1;
        q.finish();
        if (ok && version < 0) {
            ok = q.exec(QStringLiteral("INSERT INTO schema_version VALUES (0)"));
            version = 0;
        }
        // A newer tavo-server has changed the tables in ways this one does not
        // know: what it writes could break them.
        if (ok && version > latest) {
            rollback();
            return QStringLiteral("the database was set up by a newer tavo-server (schema %1; "
                                  "this one knows up to %2): run that version, or a newer one")
                .arg(version)
                .arg(latest);
        }
        if (ok && version == latest) return commit() ? std::nullopt : std::optional(failed);
        QString script = QString::fromLatin1(Migrations[std::max(version, 0)]);
        script.replace(QStringLiteral("{key}"), postgres_ ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                          : QStringLiteral("INTEGER PRIMARY KEY"));
        script.replace(QStringLiteral("{real}"),
                       postgres_ ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"));
        script.replace(QStringLiteral("{octets}(value)"),
                       postgres_ ? QStringLiteral("OCTET_LENGTH(value)")
                                 : QStringLiteral("LENGTH(CAST(value AS BLOB))"));
        for (const QString& statement : script.split(u';', Qt::SkipEmptyParts))
            ok = ok && q.exec(statement);
        ok =
            ok && q.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(version + 1));
        q.finish();
        if (!ok) {
            rollback();
            return failed;
        }
        if (!commit()) return failed;
    }
}

template <typename F> bool Store::query(const QString& sql, const QVariantList& values, F row) {
    const auto attempt = [&] {
        auto found = statements_.find(sql);
        if (found == statements_.end()) {
            QSqlQuery fresh(QSqlDatabase::database(connection_));
            // Rows are handed on as they come, never all kept.
            fresh.setForwardOnly(true);
            if (!fresh.prepare(sql)) return false;
            found = statements_.emplace(sql, std::move(fresh)).first;
        }
        QSqlQuery& q = found->second;
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values.at(i));
        bool ok = q.exec();
        // A row function that answers false stops the reading there.
        bool stopped = false;
        while (ok && !stopped && q.next()) {
            if constexpr (std::is_same_v<std::invoke_result_t<F, const QSqlQuery&>, bool>) {
                stopped = !row(q);
            } else {
                row(q);
            }
        }
        // Rows that stop coming on an error are no end of the result.
        if (ok && !stopped && q.lastError().isValid()) ok = false;
        // A statement left open would keep SQLite reading an old snapshot.
        q.finish();
        return ok;
    };
    // A change outside a transaction is one of its own.
    std::unique_lock<std::mutex> writing;
    if (!postgres_ && !inTransaction_ && !sql.startsWith(u"SELECT"))
        writing = std::unique_lock(SqliteWriters());
    // Inside a transaction a lost connection lost the transaction too: the
    // caller rolls back, and the next transaction reconnects.
    return attempt() || (!inTransaction_ && reconnected() && attempt());
}

bool Store::run(const QString& sql, const QVariantList& values) {
    return query(sql, values, [](const QSqlQuery&) {});
}

Read<Account> Store::accountWhere(const QString& column, const QVariant& value) {
    std::optional<Account> found;
    const bool ok =
        query(QStringLiteral("SELECT id, email, password_hash, verified FROM accounts WHERE ") +
                  column + QStringLiteral(" = ?"),
              {value}, [&](const QSqlQuery& q) {
                  found = Account{q.value(0).toLongLong(), q.value(1).toString(),
                                  q.value(2).toByteArray(), q.value(3).toBool()};
              });
    return found ? Read<Account>(*found) : ok ? std::nullopt : Read<Account>::failure();
}

Read<Account> Store::account(const QString& email) {
    return accountWhere(QStringLiteral("email"), email);
}

Read<Account> Store::accountWithId(qint64 id) {
    return accountWhere(QStringLiteral("id"), id);
}

std::optional<std::vector<Store::Summary>> Store::accounts() {
    std::vector<Summary> all;
    if (!query(QStringLiteral("SELECT email, verified, used_records, used_bytes FROM accounts"
                              " ORDER BY email"),
               {}, [&](const QSqlQuery& q) {
                   all.push_back({q.value(0).toString(), q.value(1).toBool(),
                                  q.value(2).toLongLong(), q.value(3).toLongLong()});
               }))
        return std::nullopt;
    return all;
}

bool Store::changePassword(qint64 account, const QByteArray& passwordHash,
                           const QString& keptSessionHash) {
    if (!begin()) return false;
    const bool ok =
        run(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"),
            {QString::fromLatin1(passwordHash), account}) &&
        run(QStringLiteral("DELETE FROM sessions WHERE account = ? AND token_hash <> ?"),
            {account, keptSessionHash}) &&
        run(QStringLiteral("DELETE FROM resets WHERE account = ?"), {account});
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool Store::deleteAccount(qint64 account) {
    if (!begin()) return false;
    const QString owned = QStringLiteral("(SELECT id FROM boards WHERE owner = ?)");
    const bool ok =
        run(QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id IN"
                           " (SELECT account FROM members WHERE board IN ") +
                owned + u')',
            {account}) &&
        run(QStringLiteral("DELETE FROM invitations WHERE board IN ") + owned, {account}) &&
        run(QStringLiteral("DELETE FROM members WHERE board IN ") + owned, {account}) &&
        run(QStringLiteral("DELETE FROM members WHERE account = ?"), {account}) &&
        run(QStringLiteral("DELETE FROM boards WHERE owner = ?"), {account}) &&
        // The owner's rows hold its personal clips and those of its boards.
        run(QStringLiteral("DELETE FROM clips WHERE account = ?"), {account}) &&
        run(QStringLiteral("DELETE FROM sessions WHERE account = ?"), {account}) &&
        run(QStringLiteral("DELETE FROM codes WHERE account = ?"), {account}) &&
        run(QStringLiteral("DELETE FROM resets WHERE account = ?"), {account}) &&
        run(QStringLiteral("DELETE FROM accounts WHERE id = ?"), {account});
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

std::optional<qint64> Store::createAccount(const QString& email, const QByteArray& passwordHash) {
    std::optional<qint64> id;
    query(QStringLiteral("INSERT INTO accounts (email, password_hash) VALUES (?, ?) RETURNING id"),
          {email, QString::fromLatin1(passwordHash)},
          [&](const QSqlQuery& q) { id = q.value(0).toLongLong(); });
    return id;
}

bool Store::setPassword(qint64 account, const QByteArray& passwordHash) {
    return run(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"),
               {QString::fromLatin1(passwordHash), account});
}

bool Store::resetPassword(qint64 account, const QByteArray& passwordHash) {
    // No session's hash is empty (and an empty text, unlike a null one, compares): every one ends.
    return changePassword(account, passwordHash, QStringLiteral(""));
}

bool Store::setVerified(qint64 account) {
    return run(QStringLiteral("UPDATE accounts SET verified = 1 WHERE id = ?"), {account});
}

bool Store::setCode(qint64 account, const QString& codeHash, double expires) {
    return run(
        QStringLiteral("INSERT INTO codes (account, code_hash, expires, tries) VALUES (?, ?, ?, 0)"
                       " ON CONFLICT (account) DO UPDATE SET code_hash = excluded.code_hash,"
                       " expires = excluded.expires, tries = 0"),
        {account, codeHash, expires});
}

Read<Code> Store::code(qint64 account) {
    std::optional<Code> found;
    const bool ok =
        query(QStringLiteral("SELECT code_hash, expires, tries FROM codes WHERE account = ?"),
              {account}, [&](const QSqlQuery& q) {
                  found = Code{q.value(0).toString(), q.value(1).toDouble(), q.value(2).toInt()};
              });
    return found ? Read<Code>(*found) : ok ? std::nullopt : Read<Code>::failure();
}

bool Store::countWrongCode(qint64 account) {
    return run(QStringLiteral("UPDATE codes SET tries = tries + 1 WHERE account = ?"), {account});
}

bool Store::clearCode(qint64 account) {
    return run(QStringLiteral("DELETE FROM codes WHERE account = ?"), {account});
}

bool Store::addSession(const QString& tokenHash, qint64 account, double now) {
    return run(
        QStringLiteral("INSERT INTO sessions (token_hash, account, last_used) VALUES (?, ?, ?)"),
        {tokenHash, account, now});
}

Read<qint64> Store::sessionAccount(const QString& tokenHash, double now, double lifetime) {
    std::optional<qint64> account;
    double lastUsed = 0;
    if (!query(QStringLiteral("SELECT account, last_used FROM sessions WHERE token_hash = ?"),
               {tokenHash}, [&](const QSqlQuery& q) {
                   account = q.value(0).toLongLong();
                   lastUsed = q.value(1).toDouble();
               }))
        return Read<qint64>::failure();
    if (!account) return std::nullopt;
    if (lastUsed != 0 && lastUsed < now - lifetime) {
        if (!removeSession(tokenHash)) return Read<qint64>::failure();
        return std::nullopt;
    }
    if (lastUsed < now - SessionUseGranularity &&
        !run(QStringLiteral("UPDATE sessions SET last_used = ? WHERE token_hash = ?"),
             {now, tokenHash}))
        return Read<qint64>::failure();
    return *account;
}

bool Store::removeSession(const QString& tokenHash) {
    return run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {tokenHash});
}

bool Store::addReset(const QString& tokenHash, qint64 account, double expires) {
    return run(QStringLiteral("INSERT INTO resets (token_hash, account, expires) VALUES (?, ?, ?)"),
               {tokenHash, account, expires});
}

Read<qint64> Store::takeReset(const QString& tokenHash, double now) {
    if (!begin()) return Read<qint64>::failure();
    std::optional<qint64> account;
    const bool ok =
        query(QStringLiteral("SELECT account, expires FROM resets WHERE token_hash = ?"),
              {tokenHash},
              [&](const QSqlQuery& q) {
                  if (q.value(1).toDouble() > now) account = q.value(0).toLongLong();
              }) &&
        run(QStringLiteral("DELETE FROM resets WHERE token_hash = ?"), {tokenHash});
    if (!ok) {
        rollback();
        return Read<qint64>::failure();
    }
    if (!commit()) return Read<qint64>::failure();
    return account ? Read<qint64>(*account) : std::nullopt;
}

std::optional<bool> Store::countAttempt(const QStringList& keyHashes, const QString& tryId,
                                        double since, double now,
                                        const std::function<bool(const QList<int>&)>& allowed) {
    if (!begin()) return std::nullopt;
    // Tries of every kind share the table, each counted over its own window.
    bool ok =
        run(QStringLiteral("DELETE FROM attempts WHERE at < ?"), {now - LongestAttemptWindow});
    QList<int> counts;
    for (const QString& key : keyHashes)
        ok = ok &&
             query(QStringLiteral("SELECT COUNT(*) FROM attempts WHERE key_hash = ? AND at >= ?"),
                   {key, since}, [&](const QSqlQuery& q) { counts.append(q.value(0).toInt()); });
    const bool taken = ok && counts.size() == keyHashes.size() && allowed(counts);
    for (const QString& key : keyHashes)
        if (taken)
            ok = ok &&
                 run(QStringLiteral("INSERT INTO attempts (key_hash, at, try_id) VALUES (?, ?, ?)"),
                     {key, now, tryId});
    if (!ok) {
        rollback();
        return std::nullopt;
    }
    if (!commit()) return std::nullopt;
    return taken;
}

bool Store::forgetAttempt(const QStringList& keyHashes, const QString& tryId) {
    bool ok = true;
    for (const QString& key : keyHashes)
        ok = run(QStringLiteral("DELETE FROM attempts WHERE key_hash = ? AND try_id = ?"),
                 {key, tryId}) &&
             ok;
    return ok;
}

std::optional<qint64> Store::revision(qint64 account) {
    qint64 revision = 0;
    if (!query(QStringLiteral("SELECT revision FROM accounts WHERE id = ?"), {account},
               [&](const QSqlQuery& q) { revision = q.value(0).toLongLong(); }))
        return std::nullopt;
    return revision;
}

std::optional<ClipCursor> Store::clipPage(qint64 account, const ClipCursor& from,
                                          const std::function<bool(const QByteArray& clip)>& each) {
    if (from.ended) return from;
    // The list's sections from the cursor's on: the personal history, kept
    // under the account itself, then each of its boards, kept under the
    // board's owner, whose clips carry the board and the member's role in
    // place of anything of those names in the clip.
    struct Section {
        QString board;
        qint64 owner = 0;
        QString role;
    };
    std::vector<Section> sections;
    // An empty text, never a null one, which the database would take for a missing value.
    const auto text = [](const QString& value) {
        return value.isNull() ? QStringLiteral("") : value;
    };
    if (from.board.isEmpty()) sections.push_back({QString(), account, QString()});
    if (!query(QStringLiteral("SELECT b.name, b.owner, m.role FROM members m"
                              " JOIN boards b ON b.id = m.board"
                              " WHERE m.account = ? AND b.name >= ? ORDER BY b.name"),
               {account, text(from.board)}, [&](const QSqlQuery& q) {
                   sections.push_back(
                       {q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString()});
               }))
        return std::nullopt;
    // A few rows at a time, so that a page ends soon after each has had enough.
    constexpr int Rows = 256;
    ClipCursor at = from;
    for (const Section& section : sections) {
        if (section.board != at.board) {
            at = ClipCursor();
            at.board = section.board;
        }
        for (int rows = Rows; rows == Rows;) {
            rows = 0;
            bool going = true;
            // By (position, id), so that no two clips share a place in the order.
            const bool ok =
                query(QStringLiteral("SELECT value, position, id FROM clips WHERE account = ? AND"
                                     " board = ? AND position >= ? AND (position > ? OR id > ?)"
                                     " ORDER BY position, id LIMIT %1")
                          .arg(Rows),
                      {section.owner, text(section.board), at.position, at.position, text(at.id)},
                      [&](const QSqlQuery& q) {
                          ++rows;
                          at.position = q.value(1).toLongLong();
                          at.id = q.value(2).toString();
                          if (section.board.isEmpty())
                              return going = each(q.value(0).toString().toUtf8());
                          QJsonObject clip =
                              QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                          clip.insert(QStringLiteral("board"), section.board);
                          clip.insert(QStringLiteral("role"), section.role);
                          return going = each(QJsonDocument(clip).toJson(QJsonDocument::Compact));
                      });
            if (!ok) return std::nullopt;
            if (!going) return at;
        }
    }
    ClipCursor end;
    end.ended = true;
    return end;
}

std::optional<QJsonValue> Store::settings(qint64 account) {
    QJsonValue settings = QJsonValue::Null;
    const bool ok =
        query(QStringLiteral("SELECT settings FROM accounts WHERE id = ?"), {account},
              [&](const QSqlQuery& q) {
                  if (!q.value(0).isNull())
                      settings = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
              });
    if (!ok) return std::nullopt;
    return settings;
}

std::optional<Usage> Store::usage(qint64 owner, const QString& board, const QString& id) {
    Usage usage;
    // SQLite's transactions hold the whole database; PostgreSQL's hold the row
    // only when asked, and another save could read the room before this takes it.
    const bool ok =
        query(postgres_ ? QStringLiteral("SELECT used_records, used_bytes,"
                                         " COALESCE(octet_length(settings), 0) FROM accounts"
                                         " WHERE id = ? FOR UPDATE")
                        : QStringLiteral("SELECT used_records, used_bytes,"
                                         " COALESCE(length(CAST(settings AS BLOB)), 0)"
                                         " FROM accounts WHERE id = ?"),
              {owner},
              [&](const QSqlQuery& q) {
                  const qint64 settings = q.value(2).toLongLong();
                  usage = {q.value(0).toLongLong(), q.value(1).toLongLong() + settings, settings};
              }) &&
        query(QStringLiteral("SELECT size FROM clips WHERE account = ? AND board = ? AND id = ?"),
              {owner, board, id}, [&](const QSqlQuery& q) {
                  usage.records -= 1;
                  usage.bytes -= q.value(0).toLongLong();
              });
    if (!ok) return std::nullopt;
    return usage;
}

Read<Board> Store::board(const QString& name) {
    std::optional<Board> found;
    const bool ok = query(QStringLiteral("SELECT id, owner FROM boards WHERE name = ?"), {name},
                          [&](const QSqlQuery& q) {
                              found = Board{q.value(0).toLongLong(), name, q.value(1).toLongLong()};
                          });
    return found ? Read<Board>(*found) : ok ? std::nullopt : Read<Board>::failure();
}

std::optional<QString> Store::role(qint64 board, qint64 account) {
    QString role;
    if (!query(QStringLiteral("SELECT role FROM members WHERE board = ? AND account = ?"),
               {board, account}, [&](const QSqlQuery& q) { role = q.value(0).toString(); }))
        return std::nullopt;
    return role;
}

std::optional<std::vector<Membership>> Store::memberships(qint64 account) {
    std::vector<Membership> out;
    const bool ok =
        query(QStringLiteral(
                  "SELECT b.name, m.role, (SELECT COUNT(*) FROM members o WHERE o.board = b.id),"
                  " (SELECT COUNT(*) FROM clips c WHERE c.account = b.owner AND c.board = b.name)"
                  " FROM members m JOIN boards b ON b.id = m.board WHERE m.account = ?"
                  " ORDER BY b.name"),
              {account}, [&](const QSqlQuery& q) {
                  out.push_back({q.value(0).toString(), q.value(1).toString(),
                                 q.value(2).toLongLong(), q.value(3).toLongLong()});
              });
    if (!ok) return std::nullopt;
    return out;
}

bool Store::removeMember(qint64 board, qint64 account) {
    if (!begin()) return false;
    // Its next list drops the board's clips.
    const bool ok =
        run(QStringLiteral("DELETE FROM members WHERE board = ? AND account = ?"),
            {board, account}) &&
        run(QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id = ?"), {account});
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool Store::deleteBoard(const Board& board) {
    if (!begin()) return false;
    const bool ok =
        run(QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id IN"
                           " (SELECT account FROM members WHERE board = ?)"),
            {board.id}) &&
        run(QStringLiteral("UPDATE accounts SET"
                           " used_records = used_records - (SELECT COUNT(*) FROM clips"
                           " WHERE account = ? AND board = ?),"
                           " used_bytes = used_bytes - (SELECT COALESCE(SUM(size), 0) FROM clips"
                           " WHERE account = ? AND board = ?) WHERE id = ?"),
            {board.owner, board.name, board.owner, board.name, board.owner}) &&
        run(QStringLiteral("DELETE FROM clips WHERE account = ? AND board = ?"),
            {board.owner, board.name}) &&
        run(QStringLiteral("DELETE FROM invitations WHERE board = ?"), {board.id}) &&
        run(QStringLiteral("DELETE FROM members WHERE board = ?"), {board.id}) &&
        run(QStringLiteral("DELETE FROM boards WHERE id = ?"), {board.id});
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool Store::addInvitation(qint64 board, const Invitation& invitation) {
    return run(QStringLiteral("INSERT INTO invitations (code_hash, board, role, expires)"
                              " VALUES (?, ?, ?, ?)"),
               {invitation.codeHash, board, invitation.role, invitation.expires});
}

Read<Membership> Store::join(qint64 account, const QString& codeHash, double now) {
    if (!begin()) return Read<Membership>::failure();
    bool found = false;
    qint64 board = 0;
    QString offered, name;
    query(QStringLiteral("SELECT i.board, i.role, i.expires, b.name FROM invitations i"
                         " JOIN boards b ON b.id = i.board WHERE i.code_hash = ?"),
          {codeHash}, [&](const QSqlQuery& q) {
              found = q.value(2).toDouble() > now;
              board = q.value(0).toLongLong();
              offered = q.value(1).toString();
              name = q.value(3).toString();
          });
    // A role only ever grows: an editor who uses a viewer's code stays an editor.
    const bool ok =
        run(QStringLiteral("DELETE FROM invitations WHERE code_hash = ? OR expires < ?"),
            {codeHash, now}) &&
        (!found ||
         (run(QStringLiteral("INSERT INTO members (board, account, role) VALUES (?, ?, ?)"
                             " ON CONFLICT (board, account) DO UPDATE SET role = excluded.role"
                             " WHERE members.role = 'viewer'"),
              {board, account, offered}) &&
          run(QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id = ?"),
              {account})));
    const std::optional<QString> granted =
        ok && found ? role(board, account) : std::optional<QString>(QString());
    if (!ok || !granted) {
        rollback();
        return Read<Membership>::failure();
    }
    if (!commit()) return Read<Membership>::failure();
    if (!found) return std::nullopt;
    return Membership{name, *granted};
}

template <typename F> std::optional<qint64> Store::change(qint64 account, F f) {
    if (!begin()) return std::nullopt;
    // f makes the change and names the board it touched, 0 for the personal history.
    const std::optional<qint64> board = f();
    const bool ok =
        board &&
        (*board == 0
             ? run(QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id = ?"),
                   {account})
             : run(QStringLiteral("UPDATE accounts SET revision = revision + 1 WHERE id IN"
                                  " (SELECT account FROM members WHERE board = ?)"),
                   {*board}));
    if (!ok) {
        rollback();
        return std::nullopt;
    }
    // Read inside the transaction: the revision this change made.
    const std::optional<qint64> made = revision(account);
    if (!made) {
        rollback();
        return std::nullopt;
    }
    if (!commit()) return std::nullopt;
    return made;
}

std::optional<qint64> Store::createBoard(qint64 owner, const QString& name,
                                         const Invitation& invitation) {
    qint64 board = 0;
    if (!query(QStringLiteral("INSERT INTO boards (name, owner) VALUES (?, ?) RETURNING id"),
               {name, owner}, [&](const QSqlQuery& q) { board = q.value(0).toLongLong(); }) ||
        board == 0)
        return std::nullopt;
    if (!run(QStringLiteral("INSERT INTO members (board, account, role) VALUES (?, ?, ?)"),
             {board, owner, QString::fromLatin1(OwnerRole)}) ||
        !addInvitation(board, invitation))
        return std::nullopt;
    return board;
}

bool Store::replaceInTotals(qint64 owner, const QString& board, const QString& id,
                            std::optional<qint64> size) {
    std::optional<qint64> old;
    if (!query(QStringLiteral("SELECT size FROM clips WHERE account = ? AND board = ? AND id = ?"),
               {owner, board, id}, [&](const QSqlQuery& q) { old = q.value(0).toLongLong(); }))
        return false;
    const qint64 records = (size ? 1 : 0) - (old ? 1 : 0);
    const qint64 bytes = size.value_or(0) - old.value_or(0);
    return run(QStringLiteral("UPDATE accounts SET used_records = used_records + ?,"
                              " used_bytes = used_bytes + ? WHERE id = ?"),
               {records, bytes, owner});
}

Store::Saved Store::saveClip(qint64 account, const Board& board, const QString& id,
                             const QByteArray& value, const Usage& room,
                             const std::optional<Invitation>& invitation) {
    bool full = false;
    const auto revision = change(account, [&]() -> std::optional<qint64> {
        Board place = board;
        if (!place.name.isEmpty() && place.id == 0) {
            const auto made =
                invitation ? createBoard(account, place.name, *invitation) : std::nullopt;
            if (!made) return std::nullopt;
            place = Board{*made, board.name, account};
        }
        const qint64 owner = place.name.isEmpty() ? account : place.owner;
        const std::optional<Usage> used = usage(owner, place.name, id);
        if (!used) return std::nullopt;
        if (used->records + 1 > room.records || used->bytes + value.size() > room.bytes) {
            full = true;
            return std::nullopt;
        }
        // A new clip goes after the others; a saved one keeps its place.
        if (!replaceInTotals(owner, place.name, id, value.size()) ||
            !run(QStringLiteral("INSERT INTO clips (account, board, id, value, position, size)"
                                " VALUES (?, ?, ?, ?, (SELECT revision + 1 FROM accounts"
                                " WHERE id = ?), ?) ON CONFLICT (account, board, id) DO UPDATE"
                                " SET value = excluded.value, size = excluded.size"),
                 {owner, place.name, id, QString::fromUtf8(value), owner, value.size()}))
            return std::nullopt;
        return place.id;
    });
    return {revision, full};
}

std::optional<qint64> Store::deleteClip(qint64 account, const Board& board, const QString& id) {
    return change(account, [&]() -> std::optional<qint64> {
        const qint64 owner = board.name.isEmpty() ? account : board.owner;
        if (!replaceInTotals(owner, board.name, id, std::nullopt) ||
            !run(QStringLiteral("DELETE FROM clips WHERE account = ? AND board = ? AND id = ?"),
                 {owner, board.name, id}))
            return std::nullopt;
        return board.id;
    });
}

Store::Saved Store::saveSettings(qint64 account, const QByteArray& settings, const Usage& room) {
    bool full = false;
    const auto revision = change(account, [&]() -> std::optional<qint64> {
        const std::optional<Usage> used = usage(account, QString(), QString());
        if (!used) return std::nullopt;
        if (used->bytes - used->settings + settings.size() > room.bytes) {
            full = true;
            return std::nullopt;
        }
        if (!run(QStringLiteral("UPDATE accounts SET settings = ? WHERE id = ?"),
                 {QString::fromUtf8(settings), account}))
            return std::nullopt;
        return 0;
    });
    return {revision, full};
}
