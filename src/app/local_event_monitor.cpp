#include "app/local_event_monitor.h"

#include "platform/platform.h"
#include "shelf/shelf.h"

#include <QKeyEvent>
#include <QWindow>

LocalEventMonitor::LocalEventMonitor(Shelf& shelf, platform::StatusItem& status, QObject* parent)
    : QObject(parent), shelf_(shelf), status_(status) {}

bool LocalEventMonitor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        // Qt offers a key press to the window and then to the widget: act once.
        if (!watched->isWindowType()) return false;
        return shelf_.key(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        if (watched->isWindowType() && !status_.isStatusItemWindow(watched))
            shelf_.dismissForOutsideClick();
        return false;
    default:
        return false;
    }
}
