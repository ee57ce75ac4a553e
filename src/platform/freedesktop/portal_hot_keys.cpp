#include "platform/freedesktop/portal_hot_keys.h"

#include "platform/freedesktop/portal_messages.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace {

// A portal that is there answers a call at once; one that takes longer is
// taken for none rather than holding up the launch. The user's own answer to
// a binding comes later, as the request's Response, and has no limit.
constexpr int CallTimeout = 3000;

QDBusConnection OwnConnection(const void* owner) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("tavo-hot-keys-") +
                                             QString::number(quintptr(owner), 16));
}

} // namespace

PortalHotKeys::PortalHotKeys() : bus_(OwnConnection(this)) {
    portal::RegisterTypes();
    if (!bus_.isConnected()) return;
    // A program outside a sandbox tells the portal which app it is, by its
    // desktop entry, before any other call on the connection; newer portals
    // give no shortcuts to a caller they cannot name. Older ones do not know
    // this call, and name the caller as they can.
    const QString appId = QGuiApplication::desktopFileName();
    if (!appId.isEmpty()) {
        QDBusMessage registration =
            QDBusMessage::createMethodCall(portal::Service, portal::ObjectPath,
                                           portal::RegistryInterface, QStringLiteral("Register"));
        registration << appId << QVariantMap();
        bus_.call(registration, QDBus::Block, CallTimeout);
    }
    bus_.connect(portal::Service, portal::ObjectPath, portal::GlobalShortcutsInterface,
                 QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
}

PortalHotKeys::~PortalHotKeys() {
    // Closing the connection ends its sessions too; closing them first says
    // so to a desktop that shows them.
    for (const Registration& registration : std::as_const(registrations_))
        if (!registration.session.isEmpty()) closeSession(registration.session);
    QDBusConnection::disconnectFromBus(bus_.name());
}

std::unique_ptr<PortalHotKeys> PortalHotKeys::open() {
    auto hotKeys = std::make_unique<PortalHotKeys>();
    if (!hotKeys->bus_.isConnected()) return nullptr;
    QDBusMessage get = QDBusMessage::createMethodCall(
        portal::Service, portal::ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QString(portal::GlobalShortcutsInterface) << QStringLiteral("version");
    const QDBusMessage reply = hotKeys->bus_.call(get, QDBus::Block, CallTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return nullptr;
    const QVariant version = reply.arguments().first().value<QDBusVariant>().variant();
    if (version.metaType() != QMetaType::fromType<uint>() || version.toUInt() == 0) return nullptr;
    return hotKeys;
}

std::optional<int> PortalHotKeys::registerHotKey(int keyCode, const QString& description) {
    const std::optional<QString> trigger = portal::Trigger(keyCode);
    if (!trigger || !bus_.isConnected()) return std::nullopt;
    const int handle = nextHandle_++;
    registrations_.insert(handle, {portal::ShortcutFor(*trigger, description), {}});
    const QString token = portal::NewToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), portal::NewToken()}};
    ask(QStringLiteral("CreateSession"), {options}, token, {handle, Step::CreateSession});
    return handle;
}

void PortalHotKeys::unregisterHotKey(int handle) {
    const auto registration = registrations_.constFind(handle);
    if (registration == registrations_.cend()) return;
    // A session still being made is closed when the portal answers.
    if (!registration->session.isEmpty()) closeSession(registration->session);
    registrations_.erase(registration);
}

void PortalHotKeys::ask(const QString& method, const QList<QVariant>& arguments,
                        const QString& token, Awaited awaited) {
    const QString expected = portal::RequestPath(bus_.baseService(), token);
    awaited_.insert(expected, awaited);
    listen(expected);
    QDBusMessage call = QDBusMessage::createMethodCall(portal::Service, portal::ObjectPath,
                                                       portal::GlobalShortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected, awaited](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                const bool stillAwaited = awaited_.contains(expected);
                if (reply.isError()) {
                    // No request was made, so no answer will come.
                    if (stillAwaited) {
                        awaited_.remove(expected);
                        stopListening(expected);
                    }
                    refuse(awaited.handle);
                    return;
                }
                // A portal older than the naming rule names the request its
                // own way: its answer comes there.
                const QString actual = reply.value().path();
                if (stillAwaited && actual != expected) {
                    awaited_.remove(expected);
                    stopListening(expected);
                    awaited_.insert(actual, awaited);
                    listen(actual);
                }
            });
}

void PortalHotKeys::listen(const QString& requestPath) {
    bus_.connect(portal::Service, requestPath, portal::RequestInterface, QStringLiteral("Response"),
                 this, SLOT(answered(QDBusMessage)));
}

void PortalHotKeys::stopListening(const QString& requestPath) {
    bus_.disconnect(portal::Service, requestPath, portal::RequestInterface,
                    QStringLiteral("Response"), this, SLOT(answered(QDBusMessage)));
}

void PortalHotKeys::answered(const QDBusMessage& response) {
    const auto found = awaited_.constFind(response.path());
    if (found == awaited_.cend()) return;
    const Awaited awaited = *found;
    awaited_.erase(found);
    stopListening(response.path());
    // An answer Tavo cannot read counts as a refusal.
    const std::optional<portal::Response> answer = portal::ReadResponse(response);
    const bool granted = answer && answer->outcome == portal::Outcome::Granted;
    if (awaited.step == Step::BindShortcuts) {
        if (!granted) refuse(awaited.handle);
        return;
    }
    const std::optional<QString> session =
        granted ? portal::SessionHandle(answer->results) : std::nullopt;
    const auto registration = registrations_.find(awaited.handle);
    if (registration == registrations_.end()) {
        // Released while the portal was making its session.
        if (session) closeSession(*session);
        return;
    }
    if (!session) return refuse(awaited.handle);
    registration->session = *session;
    bind(awaited.handle);
}

void PortalHotKeys::bind(int handle) {
    const Registration& registration = registrations_[handle];
    const QString token = portal::NewToken();
    ask(QStringLiteral("BindShortcuts"),
        portal::BindArguments(registration.session, registration.shortcut, token), token,
        {handle, Step::BindShortcuts});
}

void PortalHotKeys::activated(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    if (arguments.size() < 2 || arguments[0].metaType() != QMetaType::fromType<QDBusObjectPath>() ||
        arguments[1].metaType() != QMetaType::fromType<QString>())
        return;
    const QString session = arguments[0].value<QDBusObjectPath>().path();
    const QString id = arguments[1].toString();
    for (auto registration = registrations_.cbegin(); registration != registrations_.cend();
         ++registration) {
        if (registration->session == session && registration->shortcut.id == id) {
            emit pressed(registration.key());
            return;
        }
    }
}

void PortalHotKeys::closeSession(const QString& session) {
    bus_.asyncCall(QDBusMessage::createMethodCall(
        portal::Service, session, portal::SessionInterface, QStringLiteral("Close")));
}

void PortalHotKeys::refuse(int handle) {
    const auto registration = registrations_.constFind(handle);
    if (registration == registrations_.cend()) return;
    if (!registration->session.isEmpty()) closeSession(registration->session);
    registrations_.erase(registration);
    emit refused(handle);
}
