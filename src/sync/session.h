#pragma once
// The account session: which service Tavo talks to, and the token and address
// of the signed-in account as the keychain keeps them.

#include "platform/platform.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct StoredSession {
    std::optional<QString> token;
    std::optional<QString> email;
};

class Session {
  public:
    explicit Session(platform::Keychain& keychain);

    // The service address from the environment (or the built-in one), and the
    // session kept for it; what the keychain said of it. Signed out when none
    // was read, but a session the keychain failed to give stays stored.
    // A test token replaces the kept one for a loopback service.
    platform::KeychainSecret::Outcome restore();

    const QString& endpoint() const { return endpoint_; }
    const std::optional<QString>& token() const { return token_; }
    const std::optional<QString>& email() const { return email_; }
    bool isSignedIn() const { return token_.has_value(); }

    // Holds the new session, in memory only until keep().
    void signIn(const QString& token, const std::optional<QString>& email);
    // Forgets the session, in memory only until keep().
    void clear();
    // Makes the keychain hold the session held now, or none. The keychain may
    // take seconds, and the event loop runs meanwhile: call this once the
    // history has followed the change. A keychain that refuses leaves a
    // session that lasts until Tavo quits; what came of storing it.
    platform::KeychainStore keep();
    // The key under which this account's pending changes are kept on disk.
    std::optional<QString> accountStorageKey() const;

  private:
    platform::Keychain& keychain_;
    QString endpoint_;
    std::optional<QString> token_;
    std::optional<QString> email_;
};

// The keychain service under which the session of every endpoint is kept.
QString SessionKeychainService();

// Reads both stored forms: a property-list dictionary with "token" and
// "email", or (older) the token alone as UTF-8 text. Anything else, or an
// empty token, is no session.
StoredSession ParseStoredSession(const QByteArray& data);

// The account's key: from its address in lower case, else from the token;
// nullopt without a token.
std::optional<QString> AccountStorageKey(const std::optional<QString>& token,
                                         const std::optional<QString>& email);
