#pragma once

#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <xcb/xcb.h>

class LinuxHotKeys : public platform::HotKeys, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    LinuxHotKeys();
    ~LinuxHotKeys() override;

    std::optional<int> registerHotKey(int keyCode, const QString& description) override;
    void unregisterHotKey(int handle) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    QHash<int, xcb_keycode_t> grabs_; // by handle
    // When each key was last released. A key held down repeats as a release
    // and a press at the same moment; one hold is one press.
    QHash<xcb_keycode_t, xcb_timestamp_t> released_;
    int nextHandle_ = 1;
};
