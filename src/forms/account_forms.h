#pragma once
// Signing in and out: the account panel, the sign-in and create-account form,
// the verification code, the password-reset request, and leaving: a new
// password, or the account deleted. Each form asks the
// account service and shows what it answered; a session that results is
// handed to the sync engine, which merges the guest history into the account.

#include <QIcon>
#include <QObject>

#include <optional>

class Capture;
class History;
class AccountService;
class Session;
class SyncEngine;

class AccountForms : public QObject {
    Q_OBJECT
  public:
    AccountForms(Session& session, AccountService& service, SyncEngine& sync, History& history,
                 Capture& capture, QIcon icon, QObject* parent = nullptr);

    // The signed-in panel, or the sign-in form when signed out.
    void account();
    void accountFormCreating(bool creating, const std::optional<QString>& email,
                             const std::optional<QString>& error);
    // Creates the account or signs in; the answer leads to the code form,
    // the session, or the sign-in form again with the reason.
    void authenticateEmail(const QString& email, const QString& password, bool creating);
    void verifyAddress(const QString& address, const QString& password,
                       const std::optional<QString>& error);
    void requestPasswordResetFor(const std::optional<QString>& email);
    // Signed in: a new password, asked with the current one.
    void changePassword(const std::optional<QString>& error = std::nullopt);
    // Signed in: the account deleted on the service, once the user has read
    // what goes with it and given the password.
    void deleteAccount(const std::optional<QString>& error = std::nullopt);

    // A sign-in, registration, verification or reset request is in flight.
    bool isBusy() const { return busy_; }

  signals:
    // A form is about to show: the shelf makes way without handing back the focus.
    void formShowing();
    // The status notice's text while a request runs; nullopt when it ended.
    void busyMessage(const std::optional<QString>& message);
    // A session began: the shelf opens on the account's history.
    void signedIn();
    // Something to tell in an alert.
    void alert(const QString& message);

  private:
    void setBusy(const std::optional<QString>& message);
    void beginSession(const QString& token, const std::optional<QString>& email);

    Session& session_;
    AccountService& service_;
    SyncEngine& sync_;
    History& history_;
    Capture& capture_;
    QIcon icon_;
    bool busy_ = false;
};
