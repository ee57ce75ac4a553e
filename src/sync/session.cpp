#include "sync/session.h"

#include "history/record.h"
#include "history/record_plist.h"

#include <QStringDecoder>

QString SessionKeychainService() {
    return QStringLiteral(TAVO_BUNDLE_ID ".session");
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
