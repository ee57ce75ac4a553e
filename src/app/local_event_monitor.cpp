#include "app/local_event_monitor.h"

#include "app/tavo.h"

#include <QKeyEvent>
#include <QWindow>

LocalEventMonitor::LocalEventMonitor(Tavo* tavo) : QObject(tavo), tavo_(tavo) {}

bool LocalEventMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (!tavo_) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // Qt offers a key press to the window and then to the widget: act once.
        if (!watched->isWindowType()) return false;
        return tavo_->key(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        if (watched->isWindowType() && !tavo_->status->isStatusItemWindow(watched))
            tavo_->dismissForOutsideClick();
        return false;
    default:
        return false;
    }
}
