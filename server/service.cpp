#include "service.h"

#include "crypto.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

constexpr int ShortestPassword = 8;
constexpr double CodeLifetime = 30 * 60;
constexpr int CodeTries = 5;
constexpr double ResetLifetime = 60 * 60;
constexpr qsizetype LongestId = 200;

double now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

Answer failure(int status, const QString& text) {
    return {status, {{QStringLiteral("error"), text}}};
}

Answer ok() {
    return {200, {{QStringLiteral("ok"), true}}};
}

const QString WrongLogin = QStringLiteral("The email address or password is incorrect.");

// Whether the password is the account's. An address without an account costs
// the same hashing, so the time of the answer does not tell it either.
bool passwordMatches(const std::optional<Account>& account, const QString& password) {
    static const QByteArray nobody = HashPassword(NewToken()).value_or(QByteArray());
    const bool matches = VerifyPassword(password, account ? account->passwordHash : nobody);
    return account && matches;
}

} // namespace

QString NormalisedEmail(const QString& email) {
    return email.trimmed().toLower();
}

bool Service::allowAttempt(const QString& email, const QString& client) {
    const double t = now();
    const QString keys[] = {QStringLiteral("email:") + email, QStringLiteral("client:") + client};
    bool allowed = true;
    for (const QString& key : keys) {
        QList<double>& times = attempts_[key];
        times.removeIf([&](double at) { return at < t - limits_.attemptWindow; });
        if (times.size() >= limits_.attempts) allowed = false;
    }
    if (!allowed) return false;
    for (const QString& key : keys)
        attempts_[key].append(t);
    return true;
}

Answer Service::handle(const QJsonObject& request, const QString& bearer, const QString& client) {
    const QString action = request.value(QStringLiteral("action")).toString();
    const QString email = NormalisedEmail(request.value(QStringLiteral("email")).toString());
    const QString password = request.value(QStringLiteral("password")).toString();
    if ((action == u"register" || action == u"login") && !allowAttempt(email, client))
        return failure(429, QStringLiteral("Too many attempts. Try again in 15 minutes."));
    if (action == u"register") return registerAccount(email, password);
    if (action == u"verifyEmail")
        return verifyEmail(email, password,
                           request.value(QStringLiteral("code")).toString().trimmed());
    if (action == u"login") return login(email, password);
    if (action == u"requestPasswordReset") return requestPasswordReset(email);

    const std::optional<qint64> account =
        bearer.isEmpty() ? std::nullopt : store_.sessionAccount(SecretHash(bearer));
    if (action == u"logout") {
        if (account) store_.removeSession(SecretHash(bearer));
        return ok();
    }
    if (action != u"list" && action != u"save" && action != u"delete" && action != u"saveSettings")
        return failure(400, QStringLiteral("Tavo’s server doesn’t know this request."));
    if (!account) return failure(401, QStringLiteral("Your session expired. Sign in again."));
    return signedIn(action, request, *account);
}

bool Service::sendCode(const Account& account) {
    const QString code = NewCode();
    if (!store_.setCode(account.id, SecretHash(code), now() + CodeLifetime)) return false;
    return mailer_.send(account.email, QStringLiteral("Your Tavo verification code"),
                        QStringLiteral("Your code is %1. It is valid for 30 minutes.").arg(code));
}

Answer Service::registerAccount(const QString& email, const QString& password) {
    if (!email.contains(u'@') || email.size() > 254)
        return failure(400, QStringLiteral("Enter a valid email address."));
    if (password.size() < ShortestPassword)
        return failure(400, QStringLiteral("Use a password of at least 8 characters."));
    std::optional<Account> account = store_.account(email);
    if (account && account->verified)
        return failure(
            409,
            QStringLiteral("An account with this email address already exists. Sign in instead."));
    const auto hash = HashPassword(password);
    if (!hash) return failure(503, QStringLiteral("Tavo’s server is busy. Try again later."));
    if (account) {
        // Registered before but never verified: the newest password counts.
        store_.setPassword(account->id, *hash);
    } else {
        const auto id = store_.createAccount(email, *hash);
        if (!id) return failure(503, QStringLiteral("Tavo’s server is busy. Try again later."));
        account = Account{*id, email, *hash, false};
    }
    if (!sendCode(*account))
        return failure(
            503, QStringLiteral("Tavo couldn’t send the verification email. Try again later."));
    return {200,
            {{QStringLiteral("verificationRequired"), true}, {QStringLiteral("email"), email}}};
}

Answer Service::verifyEmail(const QString& email, const QString& password, const QString& code) {
    const std::optional<Account> account = store_.account(email);
    if (!passwordMatches(account, password)) return failure(400, WrongLogin);
    if (account->verified) return {200, {{QStringLiteral("verified"), true}}};
    const std::optional<Code> stored = store_.code(account->id);
    if (!stored || stored->expires < now() || stored->tries >= CodeTries)
        return failure(400, QStringLiteral("This code has expired. Sign in to get a new one."));
    if (!SameSecret(SecretHash(code), stored->hash)) {
        store_.countWrongCode(account->id);
        return failure(400,
                       QStringLiteral("That code isn’t right. Check the email and try again."));
    }
    store_.setVerified(account->id);
    store_.clearCode(account->id);
    return {200, {{QStringLiteral("verified"), true}}};
}

Answer Service::login(const QString& email, const QString& password) {
    const std::optional<Account> account = store_.account(email);
    // The same answer whether or not the address has an account.
    if (!passwordMatches(account, password)) return failure(401, WrongLogin);
    if (!account->verified) {
        if (!sendCode(*account))
            return failure(
                503, QStringLiteral("Tavo couldn’t send the verification email. Try again later."));
        return {200,
                {{QStringLiteral("verificationRequired"), true}, {QStringLiteral("email"), email}}};
    }
    const QString token = NewToken();
    if (!store_.addSession(SecretHash(token), account->id))
        return failure(503, QStringLiteral("Tavo’s server is busy. Try again later."));
    return {200, {{QStringLiteral("token"), token}, {QStringLiteral("email"), account->email}}};
}

Answer Service::requestPasswordReset(const QString& email) {
    // Always "ok": the answer never tells whether an address has an account.
    if (const std::optional<Account> account = store_.account(email)) {
        const QString token = NewToken();
        if (store_.addReset(SecretHash(token), account->id, now() + ResetLifetime))
            mailer_.send(account->email, QStringLiteral("Reset your Tavo password"),
                         QStringLiteral("To choose a new password, run on the server:\r\n"
                                        "tavo-server reset-password %1 NEW-PASSWORD\r\n"
                                        "The token is valid for one hour and works once.")
                             .arg(token));
    }
    return ok();
}

bool Service::resetPassword(const QString& token, const QString& password) {
    if (password.size() < ShortestPassword) return false;
    const std::optional<qint64> account = store_.takeReset(SecretHash(token), now());
    const auto hash = account ? HashPassword(password) : std::nullopt;
    return hash && store_.setPassword(*account, *hash);
}

Answer Service::signedIn(const QString& action, const QJsonObject& request, qint64 account) {
    if (action == u"list") {
        const QString revision = QString::number(store_.revision(account));
        if (request.value(QStringLiteral("revision")).toString() == revision)
            return {200, {{QStringLiteral("revision"), revision}}};
        return {200,
                {{QStringLiteral("revision"), revision},
                 {QStringLiteral("objects"), store_.clips(account)},
                 {QStringLiteral("settings"), store_.settings(account)}}};
    }
    if (action == u"saveSettings") {
        const QJsonValue settings = request.value(QStringLiteral("settings"));
        if (!settings.isObject()) return failure(400, QStringLiteral("The settings are missing."));
        return store_.saveSettings(account, settings.toObject())
                   ? ok()
                   : failure(503, QStringLiteral("Tavo’s server is busy. Try again later."));
    }
    const QString id = request.value(QStringLiteral("id")).toString();
    const QString board = request.value(QStringLiteral("board")).toString();
    if (id.isEmpty() || id.size() > LongestId)
        return failure(400, QStringLiteral("The clip has no valid identifier."));
    if (!board.isEmpty())
        return failure(403, QStringLiteral("Pinboards aren’t available on this server yet."));
    std::optional<qint64> revision;
    if (action == u"save") {
        const QJsonValue value = request.value(QStringLiteral("value"));
        if (!value.isObject()) return failure(400, QStringLiteral("The clip is missing."));
        const qint64 size = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).size();
        const Usage usage = store_.usage(account, board, id);
        if (usage.records + 1 > limits_.records || usage.bytes + size > limits_.bytes)
            return failure(
                413, QStringLiteral("Your account is full. Delete some clips and try again."));
        revision = store_.saveClip(account, board, id, value.toObject());
    } else {
        revision = store_.deleteClip(account, board, id);
    }
    return revision ? ok()
                    : failure(503, QStringLiteral("Tavo’s server is busy. Try again later."));
}
