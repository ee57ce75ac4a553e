#pragma once
// The session as the keychain keeps it.

#include <QByteArray>
#include <QString>

#include <optional>

struct StoredSession {
    std::optional<QString> token;
    std::optional<QString> email;
};

// The keychain service under which the session of every endpoint is kept.
QString SessionKeychainService();

// Reads both stored forms: a property-list dictionary with "token" and
// "email", or (older) the token alone as UTF-8 text. Anything else, or an
// empty token, is no session.
StoredSession ParseStoredSession(const QByteArray& data);
