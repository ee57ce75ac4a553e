#include "platform/linux/status_item.h"

#include <QMenu>
#include <QWidget>
#include <QWindow>

LinuxStatusItem::LinuxStatusItem() {
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit leftClicked();
                else if (reason == QSystemTrayIcon::Context)
                    emit rightClicked();
            });
}

void LinuxStatusItem::setAppearance(const QIcon& icon, const QString& toolTip, const QString&) {
    // A tray icon has no accessible description of its own; the tool tip is what
    // screen readers announce.
    tray_.setIcon(icon);
    tray_.setToolTip(toolTip);
    tray_.show();
}

void LinuxStatusItem::popUpMenu(QMenu* menu, const QPoint& globalPos) {
    menu->popup(globalPos);
}

bool LinuxStatusItem::isStatusItemWindow(const QObject* object) const {
    const auto* window = qobject_cast<const QWindow*>(object);
    const QWidget* widget = window ? QWidget::find(window->winId()) : nullptr;
    return widget && widget->inherits("QSystemTrayIconSys");
}
