#pragma once

#include "platform/freedesktop/portal_messages.h"
#include "platform/platform.h"

#include <QDBusConnection>
#include <QHash>

#include <memory>

class QDBusMessage;

// Shortcuts the desktop fires for Tavo wherever the focus is, through the
// desktop portal's GlobalShortcuts interface: on a Wayland desktop an X11 grab
// fires only while one of XWayland's windows has the focus. Each registration
// is a portal session of its own with one shortcut, so releasing one closes
// its session and leaves the others be.
class PortalHotKeys : public platform::HotKeys {
    Q_OBJECT
  public:
    // On its own connection to the session bus, so that Tavo's name for the
    // portal is given before anything else on it asks the portal.
    PortalHotKeys();
    ~PortalHotKeys() override;

    // Hot keys through the portal, or null when the session bus has no
    // portal that offers GlobalShortcuts (or does not answer in time).
    static std::unique_ptr<PortalHotKeys> open();

    // A handle at once when the letter is one; the portal answers later, and
    // a refusal then (the user declined, the desktop failed) is `refused`.
    std::optional<int> registerHotKey(int keyCode, const QString& description) override;
    void unregisterHotKey(int handle) override;

  private slots:
    void answered(const QDBusMessage& response);
    void activated(const QDBusMessage& signal);

  private:
    enum class Step { CreateSession, BindShortcuts };
    struct Awaited {
        int handle;
        Step step;
    };
    struct Registration {
        portal::Shortcut shortcut;
        QString session; // empty until the portal has made it
    };

    // Calls a portal method whose answer comes as the Response of a request
    // object named after token, listening for it before the call is made.
    void ask(const QString& method, const QList<QVariant>& arguments, const QString& token,
             Awaited awaited);
    void listen(const QString& requestPath);
    void stopListening(const QString& requestPath);
    void bind(int handle);
    void closeSession(const QString& session);
    void refuse(int handle);

    QDBusConnection bus_;
    QHash<int, Registration> registrations_;
    QHash<QString, Awaited> awaited_; // by request object path
    int nextHandle_ = 1;
};
