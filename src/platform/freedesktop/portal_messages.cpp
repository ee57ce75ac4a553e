#include "platform/freedesktop/portal_messages.h"

#include "platform/shortcut_keys.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QRandomGenerator>

namespace portal {

namespace {

// "/org/freedesktop/portal/desktop/KIND/SENDER/TOKEN", where SENDER is the
// unique name without its colon and with its dots made underscores, as the
// portal builds it.
QString ObjectFor(QLatin1String kind, const QString& uniqueName, const QString& token) {
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    sender.replace(u'.', u'_');
    return ObjectPath + u'/' + kind + u'/' + sender + u'/' + token;
}

} // namespace

std::optional<QString> Trigger(int keyCode) {
    const std::optional<char> letter = ShortcutLetter(keyCode);
    if (!letter) return std::nullopt;
    // A Latin letter's key is named by its lower-case keysym.
    return QStringLiteral("SHIFT+LOGO+") + QChar::fromLatin1(*letter).toLower();
}

QString NewToken() {
    return QStringLiteral("tavo_") + QString::number(QRandomGenerator::system()->generate64(), 16);
}

QString RequestPath(const QString& uniqueName, const QString& token) {
    return ObjectFor(QLatin1String("request"), uniqueName, token);
}

QString SessionPath(const QString& uniqueName, const QString& token) {
    return ObjectFor(QLatin1String("session"), uniqueName, token);
}

std::optional<Response> ReadResponse(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    if (arguments.size() != 2 || arguments[0].metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    const QVariant& results = arguments[1];
    QVariantMap map;
    if (results.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = results.value<QDBusArgument>();
        if (argument.currentSignature() != u"a{sv}") return std::nullopt;
        argument >> map;
    } else if (results.metaType() == QMetaType::fromType<QVariantMap>()) {
        map = results.toMap();
    } else {
        return std::nullopt;
    }
    switch (arguments[0].toUInt()) {
    case 0:
        return Response{Outcome::Granted, map};
    case 1:
        return Response{Outcome::Cancelled, map};
    case 2:
        return Response{Outcome::Ended, map};
    default:
        return std::nullopt;
    }
}

std::optional<QString> SessionHandle(const QVariantMap& results) {
    // The portal's text says a string; an object path says the same.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    QString path;
    if (handle.metaType() == QMetaType::fromType<QString>())
        path = handle.toString();
    else if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        path = handle.value<QDBusObjectPath>().path();
    if (!path.startsWith(u'/')) return std::nullopt;
    return path;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

Shortcut ShortcutFor(const QString& trigger, const QString& description) {
    // By the keys asked for: a combination chosen later in Settings is a new
    // shortcut, which the desktop offers with those keys rather than keeping
    // the old one's.
    QString id = trigger.toLower();
    id.replace(u'+', u'-');
    return {id,
            {{QStringLiteral("description"), description},
             {QStringLiteral("preferred_trigger"), trigger}}};
}

QList<QVariant> BindArguments(const QString& sessionPath, const Shortcut& shortcut,
                              const QString& token) {
    return {QVariant::fromValue(QDBusObjectPath(sessionPath)),
            QVariant::fromValue(QList<Shortcut>{shortcut}),
            QString(), // no parent window: Tavo's windows are not Wayland's to name
            QVariantMap{{QStringLiteral("handle_token"), token}}};
}

void RegisterTypes() {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

} // namespace portal
