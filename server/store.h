#pragma once
// Where the account service keeps its data: a database reached through
// QtSql, its schema brought up to date at start. Every change is one
// transaction, so whatever was answered "ok" is on disk.

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

#include <optional>

struct Account {
    qint64 id = 0;
    QString email;
    QByteArray passwordHash;
    bool verified = false;
};

// What an account's clips take up.
struct Usage {
    qint64 records = 0;
    qint64 bytes = 0;
};

struct Code {
    QString hash;
    double expires = 0;
    int tries = 0;
};

class Store {
  public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens "sqlite:PATH" or "postgres://user:password@host:port/name" and
    // applies the migrations; the error text when it cannot.
    std::optional<QString> open(const QString& url);

    std::optional<Account> account(const QString& email);
    // The new account's id; nullopt when the address is taken.
    std::optional<qint64> createAccount(const QString& email, const QByteArray& passwordHash);
    bool setPassword(qint64 account, const QByteArray& passwordHash);
    bool setVerified(qint64 account);

    bool setCode(qint64 account, const QString& codeHash, double expires);
    std::optional<Code> code(qint64 account);
    bool countWrongCode(qint64 account);
    bool clearCode(qint64 account);

    bool addSession(const QString& tokenHash, qint64 account);
    std::optional<qint64> sessionAccount(const QString& tokenHash);
    bool removeSession(const QString& tokenHash);

    bool addReset(const QString& tokenHash, qint64 account, double expires);
    // The account of an unexpired reset token, which is used up by asking.
    std::optional<qint64> takeReset(const QString& tokenHash, double now);

    // The account's revision, personal clips and settings (null when none).
    qint64 revision(qint64 account);
    QJsonArray clips(qint64 account);
    QJsonValue settings(qint64 account);
    // The account's clips other than (board, id), which a save would replace.
    Usage usage(qint64 account, const QString& board, const QString& id);
    // Each returns the new revision; nullopt when the database refused.
    std::optional<qint64> saveClip(qint64 account, const QString& board, const QString& id,
                                   const QJsonObject& value);
    std::optional<qint64> deleteClip(qint64 account, const QString& board, const QString& id);
    std::optional<qint64> saveSettings(qint64 account, const QJsonObject& settings);

  private:
    bool migrate();
    // Runs a change and raises the revision in one transaction.
    template <typename F> std::optional<qint64> change(qint64 account, F f);

    QString connection_;
    bool postgres_ = false;
};
