#include "sync/session.h"

#include "history/history.h"
#include "history/record.h"
#include "history/record_plist.h"
#include "platform/environment.h"

#include <QStringDecoder>

Session::Session(platform::Keychain& keychain) : keychain_(keychain) {}

platform::KeychainSecret::Outcome Session::restore() {
    endpoint_ = AcceptedEndpoint(EnvironmentValue(EnvironmentVariable::ApiUrl));
    token_.reset();
    email_.reset();
    const platform::KeychainSecret stored = keychain_.read(SessionKeychainService(), endpoint_);
    if (stored.outcome == platform::KeychainSecret::Outcome::Found) {
        const StoredSession session = ParseStoredSession(stored.data);
        token_ = session.token;
        email_ = session.email;
    }
    if (const auto test = TestToken(endpoint_, EnvironmentValue(EnvironmentVariable::TestToken)))
        token_ = test;
    return stored.outcome;
}

void Session::signIn(const QString& token, const std::optional<QString>& email) {
    token_ = token;
    email_ = email;
}

void Session::clear() {
    token_.reset();
    email_.reset();
}

platform::KeychainStore Session::keep() {
    // The token and address as a property list, or nothing when there is no token.
    keychain_.remove(SessionKeychainService(), endpoint_);
    if (!token_) return platform::KeychainStore::Stored;
    const QVariantMap value{{Key::Token, *token_}, {Key::Email, email_.value_or(QString())}};
    const auto data = BinaryPropertyList(value);
    return data ? keychain_.write(SessionKeychainService(), endpoint_, *data)
                : platform::KeychainStore::Failed;
}

std::optional<QString> Session::accountStorageKey() const {
    return AccountStorageKey(token_, email_);
}

QString SessionKeychainService() {
    return QStringLiteral(TAVO_DESKTOP_ID ".session");
}

StoredSession ParseStoredSession(const QByteArray& data) {
    StoredSession session;
    const auto plist = PropertyListFromData(data);
    if (const auto dict = plist ? AsMap(*plist) : std::nullopt) {
        session.token = StringValue(*dict, Key::Token);
        session.email = StringValue(*dict, Key::Email);
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(data);
        if (!decoder.hasError()) session.token = text;
    }
    if (session.token && session.token->isEmpty()) session = {};
    return session;
}

std::optional<QString> AccountStorageKey(const std::optional<QString>& token,
                                         const std::optional<QString>& email) {
    if (!token || token->isEmpty()) return std::nullopt;
    if (email && !email->isEmpty()) return StorageKey(email->toLower());
    return StorageKey(QStringLiteral("session:") + *token);
}
