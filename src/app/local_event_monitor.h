#pragma once
// Sees every key and mouse press Tavo's own windows receive: the shelf's, and
// the keys that closed a pop-up list, which end there in every window.

#include <QKeyEvent>
#include <QObject>

#include <optional>
#include <utility>

class Shelf;
namespace platform {
class TrayIcon;
}

class LocalEventMonitor : public QObject {
    Q_OBJECT
  public:
    LocalEventMonitor(Shelf& shelf, platform::TrayIcon& status, QObject* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A key press as the window system made it: its key and time.
    using KeyStamp = std::pair<int, quint64>;
    static KeyStamp stamp(const QKeyEvent* event) { return {event->key(), event->timestamp()}; }

    Shelf& shelf_;
    platform::TrayIcon& status_;
    // The key whose shortcut check came while a pop-up was open.
    std::optional<KeyStamp> popupKey_;
};
