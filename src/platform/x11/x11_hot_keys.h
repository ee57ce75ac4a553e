#pragma once

#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <optional>

#include <xcb/xcb.h>

class X11HotKeys : public platform::HotKeys, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    X11HotKeys();
    ~X11HotKeys() override;

    std::optional<int> registerHotKey(int keyCode, const QString& description) override;
    void unregisterHotKey(int handle) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    // A shortcut's key from its press until its release. Held down, a key
    // repeats as a release and a press at the same moment (or, with
    // detectable auto-repeat, as presses alone). The repeats are the
    // shortcut's, also those that come after Super or Shift was let go of
    // first, which would otherwise type the letter in whatever has the keys.
    struct HeldKey {
        xcb_keycode_t key;
        std::optional<xcb_timestamp_t> releasedAt; // the release seen last
    };

    QHash<int, xcb_keycode_t> grabs_; // by handle
    std::optional<HeldKey> held_;
    int nextHandle_ = 1;
};
