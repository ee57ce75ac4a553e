#include "app/failure_notifications.h"

#include <QDir>
#include <QFileInfo>

FailureNotifications::FailureNotifications(History& history, platform::Notifications& notifications,
                                           QObject* parent)
    : QObject(parent), history_(history), notifications_(notifications) {
    connect(&history_, &History::saveFailedChanged, this, &FailureNotifications::saveFailedChanged);
}

void FailureNotifications::saveFailedChanged(bool failed) {
    if (!failed) {
        if (shown_) notifications_.withdraw(*shown_);
        shown_.reset();
        return;
    }
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(history_.historyFile()).absolutePath());
    shown_ = notifications_.notify(
        SaveFailedNotice(),
        QStringLiteral("Copies made now are lost when Tavo quits. Make room on the disk, or "
                       "let Tavo write to %1 again.")
            .arg(folder));
}
