#pragma once
// The account service's answers: one JSON request in, one JSON object and an
// HTTP status out. Accounts, sessions, clips, settings and pinboards.

#include "mail_outbox.h"
#include "store.h"

#include <QJsonObject>

#include <QUrl>
#include <functional>

// Takes one clip of a list; false when it wants no more for now.
using AnswerWriter = std::function<bool(const QByteArray& clip)>;

class Service;

struct Answer {
    Answer() = default;
    Answer(int status, QJsonObject body) : status(status), body(std::move(body)) {}

    int status = 200;
    QJsonObject body;
    // A list's clips, after body's members as "objects", read a page at a
    // time, so that an account of any size takes little memory and no read
    // holds the database for long: hands write the clips from where from
    // says on, on the Service of whichever thread reads the page, until
    // write wants no more or they end; where the next page starts, nullopt
    // when the database failed.
    std::function<std::optional<ClipCursor>(Service& service, const ClipCursor& from,
                                            const AnswerWriter& write)>
        objects;
    // Work the answer does not wait for, run on the same thread once the
    // answer is on its way: what it does must not show in how long the
    // answer took.
    std::function<void()> afterwards;
    // The account the request acted for, as the access log names it; 0 for none.
    qint64 account = 0;
};

// The shortest password an account may have, as Tavo's sign-up form tells.
inline constexpr int ShortestPassword = 12;

// What one account and one client may do.
struct Limits {
    qint64 records = 100000;        // clips an account keeps
    qint64 bytes = qint64(1) << 30; // and their size together
    int attempts = 10;              // sign-ups, failed sign-ins per client
    int addressAttempts = 100;      // and per address, from clients that have failed at it
    double attemptWindow = 15 * 60; // in seconds
    int resetMails = 3;             // reset mails per address and per client
    double resetWindow = 60 * 60;   // in seconds
    double sessionLifetime = 90 * 24 * 60 * 60; // unused for this long, a session ends
    int valueDepth = 64; // levels of objects and arrays in a clip or the settings
    // The settings Tavo keeps are seven keys of a few bytes and a list of
    // apps; this leaves room for more of both, and no more.
    int settingsKeys = 16;
    qint64 settingsBytes = qint64(64) << 10;
};

class Service {
  public:
    // resetPage is where people open the link of a password-reset mail;
    // without it the mail names the command that resets the password on the
    // server: program (tavo-server), on this store's database.
    Service(Store& store, MailOutbox& outbox, Limits limits = {}, QUrl resetPage = {},
            QString program = QStringLiteral("tavo-server"))
        : store_(store), outbox_(outbox), limits_(limits), resetPage_(std::move(resetPage)),
          program_(std::move(program)) {}

    // The answer to one request; bearer is the token of "Authorization: Bearer",
    // if any, and client the address the request came from.
    Answer handle(const QJsonObject& request, const QString& bearer,
                  const QString& client = QString());

    // Sets a new password with a reset token from the mail. Refused: the
    // token is unknown, used or expired, or the password too short.
    enum class Reset { Changed, Refused, Failed };
    Reset resetPassword(const QString& token, const QString& password);

    // Administration of pinboards from the server's command line. Each gives
    // what to print, or the error to show.
    struct Outcome {
        bool ok = false;
        QString text;
    };
    Outcome boards(const QString& email);
    Outcome invite(const QString& board, const QString& role);
    Outcome join(const QString& email, const QString& code);
    Outcome removeMember(const QString& board, const QString& email);
    Outcome deleteBoard(const QString& board);
    // Every account with what it keeps; one account deleted with all of it.
    Outcome accounts();
    Outcome deleteAccount(const QString& email);

  private:
    Answer registerAccount(const QString& email, const QString& password);
    Answer verifyEmail(const QString& email, const QString& password, const QString& code);
    Answer login(const QString& email, const QString& password);
    Answer requestPasswordReset(const QString& email);
    // Keeps a new reset link for the account and mails it.
    void mailReset(qint64 account, const QString& to);
    Answer signedIn(const QString& action, const QJsonObject& request, qint64 account);
    Answer changeClip(const QString& action, const QJsonObject& request, qint64 account);
    // Mails a fresh verification code; false when it could not be sent.
    bool sendCode(const Account& account);
    // A new password, or the end of the account, for a session that gives
    // the account's password too.
    Answer withPassword(const QString& action, const QJsonObject& request, qint64 account,
                        const QString& bearer, const QString& client);
    // A sign-in, sign-up, code check or reset request, once it is allowed.
    Answer attempted(const QString& action, const QJsonObject& request, const QString& email,
                     const QString& password);
    // What a try of a kind counts under: the client, the address it names,
    // and for a password the two together.
    static QStringList attemptKeys(const QString& kind, const QString& email,
                                   const QString& client);
    // Counts a try of a kind; false when the client, or the address it names,
    // has used up its tries of that kind for now, nullopt when the database
    // refused. An address's own count of password tries is far above a
    // client's, and a client that has not failed at it is let through: an
    // address under attack from many clients is slowed down, while its owner
    // still signs in.
    std::optional<bool> allowAttempt(const QString& kind, const QStringList& keys,
                                     const QString& tryId);

    static double now();
    static Answer failure(int status, const QString& text);
    static Answer ok();
    static Answer busy();

    Store& store_;
    MailOutbox& outbox_;
    Limits limits_;
    QUrl resetPage_;
    QString program_;
};

// The address as accounts are known by: trimmed, lower-case.
QString NormalisedEmail(const QString& email);
