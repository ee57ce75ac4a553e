#include "app/local_event_monitor.h"

#include "platform/platform.h"
#include "shelf/shelf.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcutEvent>
#include <QWindow>

LocalEventMonitor::LocalEventMonitor(Shelf& shelf, platform::TrayIcon& status, QObject* parent)
    : QObject(parent), shelf_(shelf), status_(status) {}

bool LocalEventMonitor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // A pop-up list closes on Return or Escape here, before the key press
        // itself comes; that press was the list's, and must neither reach the
        // shelf (to paste a card, or close it) nor press a form's button.
        // The list may close while this event is still on its way, so only
        // another key forgets it.
        const KeyStamp key = stamp(static_cast<QKeyEvent*>(event));
        if (QApplication::activePopupWidget())
            popupKey_ = key;
        else if (popupKey_ != key)
            popupKey_.reset();
        return false;
    }
    case QEvent::Shortcut:
        // Straight after the list closed, the same press matches the
        // shortcut of the window beneath it: a form's Save or Cancel.
        if (popupKey_ && !QApplication::activePopupWidget() &&
            static_cast<QShortcutEvent*>(event)->key() == QKeySequence(popupKey_->first)) {
            popupKey_.reset();
            return true;
        }
        return false;
    case QEvent::KeyPress: {
        // Qt offers a key press to the window and then to the widget: act once.
        if (!watched->isWindowType()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (popupKey_ && *std::exchange(popupKey_, std::nullopt) == stamp(key) &&
            !QApplication::activePopupWidget())
            return true;
        return shelf_.key(key);
    }
    case QEvent::MouseButtonPress:
        if (watched->isWindowType() && !status_.isTrayIconWindow(watched))
            shelf_.dismissForOutsideClick();
        return false;
    default:
        return false;
    }
}
