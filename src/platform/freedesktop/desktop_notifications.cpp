#include "platform/freedesktop/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// No call is made to start a server: without a running one, the bus answers
// with an error, which means only that nobody is there to show anything.
QDBusMessage call(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    return message;
}

} // namespace

std::optional<int> DesktopNotifications::notify(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    const QString desktopId = QStringLiteral(TAVO_DESKTOP_ID);
    // The desktop entry lets the server show Tavo's name and icon, and group
    // its notifications with the app's.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopId}};
    const QDBusMessage message =
        call(QStringLiteral("Notify"), {QStringLiteral("Tavo"), quint32(0), desktopId, title, body,
                                        QStringList(), hints, qint32(-1)});
    const int handle = ++lastHandle_;
    awaitingId_.insert(handle, false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, handle, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<quint32> reply = *watcher;
        const bool withdrawn = awaitingId_.take(handle);
        if (reply.isError()) return;
        if (withdrawn)
            close(reply.value());
        else
            serverIds_.insert(handle, reply.value());
    });
    return handle;
}

void DesktopNotifications::withdraw(int handle) {
    if (const auto found = serverIds_.constFind(handle); found != serverIds_.cend()) {
        close(*found);
        serverIds_.erase(found);
    } else if (const auto waiting = awaitingId_.find(handle); waiting != awaitingId_.end()) {
        *waiting = true;
    }
}

void DesktopNotifications::close(quint32 serverId) {
    QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("CloseNotification"), {serverId}));
}
