#pragma once
// The account requests a person makes: signing in, creating an account,
// verifying its address, asking for a password-reset link, signing out,
// changing the password and deleting the account.
// Each builds its request here and hands back a typed result.

#include "sync/service_outcome.h"

#include <QString>

#include <functional>
#include <optional>

class ServiceClient;

struct SignInResult : ServiceResult {
    QString token; // Ok: the new session's
    // Ok: the account's address as the service keeps it, if it told;
    // NeedsVerification: where the code went.
    std::optional<QString> email;
};

class AccountService {
  public:
    using SignedIn = std::function<void(const SignInResult&)>;
    using Done = std::function<void(const ServiceResult&)>;

    explicit AccountService(ServiceClient& client) : client_(client) {}

    void signIn(const QString& email, const QString& password, SignedIn done);
    void createAccount(const QString& email, const QString& password, SignedIn done);
    // Ok once the address is verified; the account then signs in as usual.
    void verify(const QString& email, const QString& password, const QString& code, Done done);
    // Ok whether or not the address has an account: the service never tells.
    void requestReset(const QString& email, Done done);
    // Ends the current session on the service; nobody waits for the answer.
    void signOut();
    // Signed in, with the account's password: a new password (this session
    // goes on, the account's others end), or the account deleted on the
    // service with everything it keeps there.
    void changePassword(const QString& current, const QString& fresh, Done done);
    void deleteAccount(const QString& password, Done done);

  private:
    void authenticate(const QString& action, const QString& email, const QString& password,
                      SignedIn done);

    ServiceClient& client_;
};
