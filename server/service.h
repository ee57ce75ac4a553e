#pragma once
// The account service's answers: one JSON request in, one JSON object and an
// HTTP status out. Accounts, sessions, clips and settings.

#include "mailer.h"
#include "store.h"

#include <QJsonObject>

struct Answer {
    int status = 200;
    QJsonObject body;
};

class Service {
  public:
    Service(Store& store, Mailer& mailer) : store_(store), mailer_(mailer) {}

    // The answer to one request; bearer is the token of "Authorization: Bearer", if any.
    Answer handle(const QJsonObject& request, const QString& bearer);

    // Sets a new password with a reset token from the mail; false when the
    // token is unknown, used or expired, or the password too short.
    bool resetPassword(const QString& token, const QString& password);

  private:
    Answer registerAccount(const QString& email, const QString& password);
    Answer verifyEmail(const QString& email, const QString& password, const QString& code);
    Answer login(const QString& email, const QString& password);
    Answer requestPasswordReset(const QString& email);
    Answer signedIn(const QString& action, const QJsonObject& request, qint64 account);
    // Mails a fresh verification code; false when it could not be sent.
    bool sendCode(const Account& account);

    Store& store_;
    Mailer& mailer_;
};

// The address as accounts are known by: trimmed, lower-case.
QString NormalisedEmail(const QString& email);
