#pragma once
// Tells the desktop's notifications when the history stops being saved, for
// a user who never opens the shelf to read its notice: once when it starts,
// withdrawn when saving works again, and once more only if it fails again.
// Copies turned away for their size are expected, and never notified.

#include "history/history.h"
#include "platform/platform.h"

#include <QObject>

#include <optional>

class FailureNotifications : public QObject {
    Q_OBJECT
  public:
    FailureNotifications(History& history, platform::Notifications& notifications,
                         QObject* parent = nullptr);

  private:
    void saveFailedChanged(bool failed);

    History& history_;
    platform::Notifications& notifications_;
    // The notification up while saving fails; nullopt when none is, or none
    // could be shown (then the next failure tries again).
    std::optional<int> shown_;
};
