#pragma once
// What Tavo writes to and reads from the desktop portal's GlobalShortcuts
// interface, apart from the bus itself: the names of the objects a call
// creates, the trigger a shortcut asks for, and the portal's answers, which
// every portal request (a screenshot's too) gives the same way.

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

class QDBusMessage;

namespace portal {

inline constexpr QLatin1String Service{"org.freedesktop.portal.Desktop"};
inline constexpr QLatin1String ObjectPath{"/org/freedesktop/portal/desktop"};
inline constexpr QLatin1String GlobalShortcutsInterface{"org.freedesktop.portal.GlobalShortcuts"};
inline constexpr QLatin1String RequestInterface{"org.freedesktop.portal.Request"};
inline constexpr QLatin1String SessionInterface{"org.freedesktop.portal.Session"};
inline constexpr QLatin1String RegistryInterface{"org.freedesktop.host.portal.Registry"};

// The trigger the portal is asked to prefer for Shift+Super and the letter
// stored as keyCode (shortcut_keys.h), in the desktops' shared shortcut form
// ("SHIFT+LOGO+v"); nullopt when the number is no letter's.
std::optional<QString> Trigger(int keyCode);

// A fresh token for a request or a session: the portal names the object it
// creates for a call after the caller and this token, so another client on
// the bus must not be able to guess it.
QString NewToken();

// The object the portal creates for a call that carried token as its
// handle_token, for a caller whose unique bus name is uniqueName (":1.42").
// Known before the call, so the answer cannot arrive before Tavo listens.
QString RequestPath(const QString& uniqueName, const QString& token);
// The same for a session made with token as its session_handle_token.
QString SessionPath(const QString& uniqueName, const QString& token);

// How the portal ended a request.
enum class Outcome { Granted, Cancelled, Ended };

struct Response {
    Outcome outcome;
    QVariantMap results;
};

// The arguments of a Request's Response signal; nullopt when they are not a
// response code and a dictionary, or the code is none the portal defines.
std::optional<Response> ReadResponse(const QDBusMessage& signal);

// The session a granted CreateSession made, from its results; nullopt when
// they name none.
std::optional<QString> SessionHandle(const QVariantMap& results);

// One shortcut as BindShortcuts takes it: its id and its description and
// preferred trigger.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut);

// The shortcut Tavo binds for a combination: its id, which the desktop keeps
// the user's own choice of keys under, and what its settings show.
Shortcut ShortcutFor(const QString& trigger, const QString& description);

// The arguments of BindShortcuts for one shortcut in the session at
// sessionPath, its request named after token. The types must be
// registered first (RegisterTypes).
QList<QVariant> BindArguments(const QString& sessionPath, const Shortcut& shortcut,
                              const QString& token);

// Makes Shortcut known to the bus's marshalling.
void RegisterTypes();

} // namespace portal

Q_DECLARE_METATYPE(portal::Shortcut)
