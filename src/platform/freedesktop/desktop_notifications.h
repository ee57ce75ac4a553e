#pragma once
// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Every call is sent
// without waiting: the server's id for a notification arrives later, and a
// notification withdrawn before it did is closed as soon as it does.

#include "platform/platform.h"

#include <QHash>
#include <QObject>

class DesktopNotifications : public QObject, public platform::Notifications {
    Q_OBJECT
  public:
    std::optional<int> notify(const QString& title, const QString& body) override;
    void withdraw(int handle) override;

  private:
    void close(quint32 serverId);

    int lastHandle_ = 0;
    // The server's id of each notification shown, by handle.
    QHash<int, quint32> serverIds_;
    // The notifications whose id the server has yet to say, and whether
    // each was withdrawn meanwhile.
    QHash<int, bool> awaitingId_;
};
