#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <optional>

class WaylandConnection;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// The evdev codes of the keys a paste presses, and the modifier bits they
// set, in the keymap the virtual keyboard uploaded.
struct PasteKeyCodes {
    uint32_t control = 0;
    uint32_t shift = 0;
    uint32_t v = 0;
    uint32_t insert = 0;
    uint32_t controlMask = 0;
    uint32_t shiftMask = 0;
};

// Direct paste through a virtual keyboard of the compositor's
// (zwp_virtual_keyboard_manager_v1). One keyboard serves the whole session:
// every new keyboard makes the seat hand its keymap to the focused app,
// which may miss the keys that come with it.
class WaylandKeySender : public platform::KeySender {
  public:
    // Makes the keyboard on the connection, which must outlive this, and
    // waits until the compositor has its keymap; again on each new
    // connection that replaces a broken one.
    explicit WaylandKeySender(WaylandConnection& connection);
    ~WaylandKeySender() override;

    bool canSendKeys() override;
    std::optional<QString> requestPermission() override;
    bool sendPaste(const platform::RunningApp& to) override;
    bool pastesPrimarySelection(const platform::RunningApp& to) override;

  private:
    void makeKeyboard();
    // Lets go of every object of the connection's.
    void release();
    void key(uint32_t code, bool down);
    void modifiers(uint32_t depressed);

    WaylandConnection& connection_;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr; // nullptr: no keys can be sent
    QByteArray keymap_; // the keyboard's keymap as uploaded; empty until made
    PasteKeyCodes keys_;
    QElapsedTimer clock_; // the keyboard's key times, in milliseconds
    // Ends the connection's calls when this goes.
    QObject guard_;
};
