#include "service.h"

#include "crypto.h"
#include "history/wire_keys.h"
#include "http.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

namespace {

// In seconds, like now(). The mail in sendCode says 30 minutes in words, so change both together.
constexpr double CodeLifetime = 30 * 60;
// Once this many wrong tries are counted, even the right code is refused and a new one is needed.
constexpr int CodeTries = 5;
// In seconds; the reset mail promises "within an hour".
constexpr double ResetLifetime = 60 * 60;

const QString WrongLogin = QStringLiteral("The email address or password is incorrect.");

// Whether the password is the account's. An address without an account costs
// the same hashing, so the time of the answer does not tell it either.
bool passwordMatches(const Read<Account>& account, const QString& password) {
    // Made once, on the first call, from a random token that is not kept, so it stands in as the
    // hash for addresses without an account.
    static const QByteArray nobody = HashPassword(NewToken()).value_or(QByteArray());
    // Must run before found() is looked at: testing found() first would skip the hashing for
    // unknown addresses and make their answers faster. Callers handle account.failed() beforehand,
    // as a failed read would look like a wrong password here.
    const bool matches = VerifyPassword(password, account.found() ? account->passwordHash : nobody);
    return account.found() && matches;
}

// The words as one line the shell reads back as the same words.
QString ShellCommand(const QStringList& words) {
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_@%+=:,./-]+")));
    QStringList quoted;
    for (const QString& word : words)
        quoted.append(plain.match(word).hasMatch()
                          ? word
                          : u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    return quoted.join(u' ');
}

} // namespace

// Wall-clock seconds since 1970 with milliseconds as the fraction: 1500 ms gives 1.5. Expiry times
// and attempt windows are all built on this unit.
double Service::now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

Answer Service::failure(int status, const QString& text) {
    return {status, {{Key::Error, text}}};
}

Answer Service::ok() {
    return {200, {{Key::Ok, true}}};
}

// Tells the client to retry. It is used where the database or the hashing failed, so such trouble
// is not mistaken for a wrong password or an ended session.
Answer Service::busy() {
    return failure(503, QStringLiteral("Tavo’s server is busy. Try again later."));
}

QString NormalisedEmail(const QString& email) {
    return email.trimmed().toLower();
}

QStringList Service::attemptKeys(const QString& kind, const QString& email, const QString& client) {
    const QString key = ClientKey(QHostAddress(client));
    if (kind == Action::RequestPasswordReset)
        return {SecretHash(QStringLiteral("reset-client:") + key),
                SecretHash(QStringLiteral("reset-email:") + email)};
    // Sign-ins, sign-ups and code checks all try a password: they share their count.
    return {SecretHash(QStringLiteral("client:") + key),
            SecretHash(QStringLiteral("email:") + email),
            SecretHash(QStringLiteral("client-email:") + key + u' ' + email)};
}

std::optional<bool> Service::allowAttempt(const QString& kind, const QStringList& keys,
                                          const QString& tryId) {
    const double t = now();
    if (kind == Action::RequestPasswordReset)
        return store_.countAttempt(
            keys, tryId, t - limits_.resetWindow, t, [this](const QList<int>& counts) {
                return counts.at(0) < limits_.resetMails && counts.at(1) < limits_.resetMails;
            });
    return store_.countAttempt(
        keys, tryId, t - limits_.attemptWindow, t, [this](const QList<int>& counts) {
            return counts.at(0) < limits_.attempts &&
                   (counts.at(1) < limits_.addressAttempts || counts.at(2) == 0);
        });
}

Answer Service::handle(const QJsonObject& request, const QString& bearer, const QString& client) {
    const QString action = request.value(Key::Action).toString();
    const QString email = NormalisedEmail(request.value(Key::Email).toString());
    const QString password = request.value(Key::Password).toString();
    if (action == Action::Register || action == Action::Login || action == Action::VerifyEmail ||
        action == Action::RequestPasswordReset) {
        const QStringList keys = attemptKeys(action, email, client);
        const QString tryId = NewToken();
        // Counted before it is answered, so that tries sent at once cannot
        // pass the limit together.
        const std::optional<bool> allowed = allowAttempt(action, keys, tryId);
        if (!allowed) return busy();
        if (!*allowed)
            return failure(429,
                           action == Action::RequestPasswordReset
                               ? QStringLiteral("Too many reset requests. Try again in an "
                                                "hour.")
                               : QStringLiteral("Too many attempts. Try again in 15 minutes."));
        Answer answer = attempted(action, request, email, password);
        // Only a failure, or a request that sends mail, uses up a try: a
        // household behind one address signs in as often as it likes. A
        // success takes back its own try and no other, or signing in to an
        // account of one's own would wipe the count of guesses at others'.
        // Should the database refuse, the try stays counted, which holds
        // nobody out for longer than the window.
        if (answer.body.contains(Key::Token) || answer.body.contains(Key::Verified))
            store_.forgetAttempt(keys, tryId);
        return answer;
    }

    const bool leaving = action == Action::ChangePassword || action == Action::DeleteAccount;
    if (action != Action::List && action != Action::Save && action != Action::Delete &&
        action != Action::SaveSettings && action != Action::Logout && !leaving)
        return failure(400, QStringLiteral("Tavo’s server doesn’t know this request."));
    const Read<qint64> account = bearer.isEmpty() ? Read<qint64>(std::nullopt)
                                                  : store_.sessionAccount(SecretHash(bearer), now(),
                                                                          limits_.sessionLifetime);
    // A database that cannot answer is no reason to sign anybody out.
    if (account.failed()) return busy();
    if (action == Action::Logout) {
        if (account.found() && !store_.removeSession(SecretHash(bearer))) return busy();
        return ok();
    }
    if (!account.found())
        return failure(401, QStringLiteral("Your session expired. Sign in again."));
    Answer answer = leaving ? withPassword(action, request, *account, bearer, client)
                            : signedIn(action, request, *account);
    answer.account = *account;
    return answer;
}

Answer Service::withPassword(const QString& action, const QJsonObject& request, qint64 id,
                             const QString& bearer, const QString& client) {
    const Read<Account> account = store_.accountWithId(id);
    if (account.failed()) return busy();
    if (!account.found())
        return failure(401, QStringLiteral("Your session expired. Sign in again."));
    const QString fresh = request.value(Key::NewPassword).toString();
    if (action == Action::ChangePassword && fresh.size() < ShortestPassword)
        return failure(400, QStringLiteral("Use a password of at least 12 characters."));
    // A session in the wrong hands guesses the password no faster than a sign-in.
    const QStringList keys = attemptKeys(Action::Login, account->email, client);
    const QString tryId = NewToken();
    const std::optional<bool> allowed = allowAttempt(Action::Login, keys, tryId);
    if (!allowed) return busy();
    if (!*allowed)
        return failure(429, QStringLiteral("Too many attempts. Try again in 15 minutes."));
    if (!passwordMatches(account, request.value(Key::Password).toString()))
        return failure(403, QStringLiteral("The password is incorrect."));
    store_.forgetAttempt(keys, tryId);
    if (action == Action::DeleteAccount) return store_.deleteAccount(id) ? ok() : busy();
    const auto hash = HashPassword(fresh);
    if (!hash) return busy();
    return store_.changePassword(id, *hash, SecretHash(bearer)) ? ok() : busy();
}

Answer Service::attempted(const QString& action, const QJsonObject& request, const QString& email,
                          const QString& password) {
    if (action == Action::Register) return registerAccount(email, password);
    if (action == Action::VerifyEmail)
        return verifyEmail(email, password, request.value(Key::Code).toString().trimmed());
    if (action == Action::Login) return login(email, password);
    return requestPasswordReset(email);
}

// Stores the code before mailing it, so a code that arrives is one verifyEmail can find. If
// storing fails, no mail goes out.
bool Service::sendCode(const Account& account) {
    const QString code = NewCode();
    if (!store_.setCode(account.id, SecretHash(code), now() + CodeLifetime)) return false;
    return outbox_.post(account.email, QStringLiteral("Your Tavo verification code"),
                        QStringLiteral("Your code is %1. It is valid for 30 minutes.").arg(code));
}

Answer Service::registerAccount(const QString& email, const QString& password) {
    // Nothing that could end an address in a mail header or an SMTP command.
    static const QString part = QStringLiteral("[^\\s@<>()\\[\\],;:\"\\\\\\x00-\\x1f\\x7f]+");
    // Exactly one "@" with something on each side, as the parts themselves exclude it: "a@b"
    // passes, "a@b,c@d" does not. The pattern sets no upper length, hence the separate size check.
    static const QRegularExpression address(u'^' + part + u'@' + part + u'$');
    if (!address.match(email).hasMatch() || email.size() > 254)
        return failure(400, QStringLiteral("Enter a valid email address."));
    if (password.size() < ShortestPassword)
        return failure(400, QStringLiteral("Use a password of at least 12 characters."));
    const Read<Account> known = store_.account(email);
    if (known.failed()) return busy();
    // A copy that can be filled later: a new account is put in below, so both paths end in the
    // same sendCode call.
    std::optional<Account> account;
    if (known.found()) account = *known;
    const auto hash = HashPassword(password); // also for a taken address: the same time
    if (!hash) return busy();
    // A taken address answers as a new one does, so nobody learns which
    // addresses have accounts; its owner hears of the attempt.
    const Answer codeSent{200, {{Key::VerificationRequired, true}, {Key::Email, email}}};
    if (account && account->verified) {
        if (!outbox_.post(account->email, QStringLiteral("Someone tried to create a Tavo account"),
                          QStringLiteral("Someone tried to create a Tavo account with your "
                                         "address. You already have one, so nothing changed.\r\n"
                                         "If it was you, sign in instead; if you forgot the "
                                         "password, choose “Forgot Password…” in Tavo.")))
            return failure(503, QStringLiteral("Tavo couldn’t send the verification email. Try "
                                               "again later."));
        return codeSent;
    }
    if (account) {
        // Registered before but never verified: the newest password counts.
        if (!store_.setPassword(account->id, *hash)) return busy();
    } else {
        // Only for an address without an account. The new account is assembled from the values
        // just stored, unverified, instead of being read back.
        const auto id = store_.createAccount(email, *hash);
        if (!id) return busy();
        account = Account{*id, email, *hash, false};
    }
    // The account remains when the mail fails. Registering again then takes the unverified branch
    // above and sends a fresh code.
    if (!sendCode(*account))
        return failure(
            503, QStringLiteral("Tavo couldn’t send the verification email. Try again later."));
    return codeSent;
}

Answer Service::verifyEmail(const QString& email, const QString& password, const QString& code) {
    const Read<Account> account = store_.account(email);
    if (account.failed()) return busy();
    // The password comes before anything about the code, so only someone who knows it learns
    // whether the account is verified or a code is pending.
    if (!passwordMatches(account, password)) return failure(400, WrongLogin);
    // Repeating the request after success, for instance when the first answer was lost, succeeds
    // again without a code.
    if (account->verified) return {200, {{Key::Verified, true}}};
    const Read<Code> stored = store_.code(account->id);
    if (stored.failed()) return busy();
    // A missing, outdated or worn-out code gets one answer, and signing in sends a new one through
    // login.
    if (!stored.found() || stored->expires < now() || stored->tries >= CodeTries)
        return failure(400, QStringLiteral("This code has expired. Sign in to get a new one."));
    if (!SameSecret(SecretHash(code), stored->hash)) {
        // The wrong try must be on record before the client hears of it; if it cannot be counted,
        // the answer is busy, which reveals nothing about the code.
        if (!store_.countWrongCode(account->id)) return busy();
        return failure(400,
                       QStringLiteral("That code isn’t right. Check the email and try again."));
    }
    // Verified first, code cleared second: the other way round, a failure in between would leave
    // an unverified account without its code.
    if (!store_.setVerified(account->id)) return busy();
    store_.clearCode(account->id); // a code left behind expires by itself
    return {200, {{Key::Verified, true}}};
}

Answer Service::login(const QString& email, const QString& password) {
    const Read<Account> account = store_.account(email);
    if (account.failed()) return busy();
    // The same answer whether or not the address has an account.
    if (!passwordMatches(account, password)) return failure(401, WrongLogin);
    if (!account->verified) {
        if (!sendCode(*account))
            return failure(
                503, QStringLiteral("Tavo couldn’t send the verification email. Try again later."));
        return {200, {{Key::VerificationRequired, true}, {Key::Email, email}}};
    }
    const QString token = NewToken();
    if (!store_.addSession(SecretHash(token), account->id, now())) return busy();
    Answer signedIn{200, {{Key::Token, token}, {Key::Email, account->email}}};
    signedIn.account = account->id;
    return signedIn;
}

Answer Service::requestPasswordReset(const QString& email) {
    // "ok" with an account or without, and as soon: the reset is kept and
    // mailed after the answer, so neither the answer nor its time tells
    // which addresses have accounts. A database that cannot even look the
    // address up says so, whichever it is.
    const Read<Account> account = store_.account(email);
    if (account.failed()) return busy();
    Answer answer = ok();
    if (account.found())
        answer.afterwards = [this, id = account->id, to = account->email] { mailReset(id, to); };
    return answer;
}

void Service::mailReset(qint64 account, const QString& to) {
    const QString token = NewToken();
    if (!store_.addReset(SecretHash(token), account, now() + ResetLifetime)) {
        // Nobody waits for this any more; whoever asked will ask again.
        std::fprintf(stderr, "tavo-server: a reset link could not be kept\n");
        return;
    }
    QString how;
    if (resetPage_.isValid()) {
        QUrl link = resetPage_;
        link.setQuery(QStringLiteral("token=") + token);
        how = QStringLiteral("To choose a new password, open this link:\r\n") +
              link.toString(QUrl::FullyEncoded);
    } else {
        // Whole, for whoever runs it in any folder; "--" keeps a token that
        // starts with a dash from reading as an option. The new password
        // is typed when asked, never put where ps and the shell's history
        // would keep it.
        how = QStringLiteral("To choose a new password, run this on the server, as root or as "
                             "the user the service runs as, and type the new password when "
                             "it asks:\r\n") +
              ShellCommand({program_, QStringLiteral("reset-password"), QStringLiteral("--db"),
                            store_.address(), QStringLiteral("--"), token});
    }
    if (!outbox_.post(to, QStringLiteral("Reset your Tavo password"),
                      how + QStringLiteral("\r\nIt works once, within an hour. If you didn’t ask "
                                           "for it, ignore this mail.")))
        std::fprintf(stderr, "tavo-server: a reset mail could not be sent\n");
}

// Serves both the web form and the command line. The length is checked before takeReset, so a
// password that is too short leaves the token untouched.
Service::Reset Service::resetPassword(const QString& token, const QString& password) {
    if (password.size() < ShortestPassword) return Reset::Refused;
    const Read<qint64> account = store_.takeReset(SecretHash(token), now());
    if (account.failed()) return Reset::Failed;
    if (!account.found()) return Reset::Refused;
    const auto hash = HashPassword(password);
    // Whoever the reset is meant to shut out is signed out, and older links stop working.
    return hash && store_.resetPassword(*account, *hash) ? Reset::Changed : Reset::Failed;
}
