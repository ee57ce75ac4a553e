#pragma once

#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <xcb/xcb.h>

// The X keysym of a letter given as a stored key code (9 = V); 0 when unknown.
quint32 KeysymForKeyCode(int keyCode);

class LinuxHotKeys : public platform::HotKeys, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    LinuxHotKeys();
    ~LinuxHotKeys() override;

    std::optional<int> registerHotKey(int keyCode, quint32 signature, quint32 id) override;
    void unregisterHotKey(int handle) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    struct Grab {
        xcb_keycode_t keycode;
        quint32 signature;
        quint32 id;
    };
    QHash<int, Grab> grabs_;
    // When each key was last released. A key held down repeats as a release
    // and a press at the same moment; one hold is one press.
    QHash<xcb_keycode_t, xcb_timestamp_t> released_;
    int nextHandle_ = 1;
};
