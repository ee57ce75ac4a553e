#include "platform/x11/x11_hot_keys.h"

#include "platform/shortcut_keys.h"
#include "platform/x11/x11_connection.h"

#include <QCoreApplication>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

constexpr uint16_t ShortcutModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4; // Shift+Super
// Caps Lock and Num Lock must not stop the shortcut, so each is grabbed too.
constexpr uint16_t IgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                         XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The key that types the letter stored as keyCode in the present layout; 0
// when there is none.
xcb_keycode_t keycodeFor(int keyCode) {
    const std::optional<char> letter = ShortcutLetter(keyCode);
    if (!letter) return 0;
    // A Latin letter's keysym is its lower-case ASCII code.
    const xcb_keysym_t keysym = xcb_keysym_t(QChar::fromLatin1(*letter).toLower().unicode());
    xcb_connection_t* c = x11::connection();
    xcb_key_symbols_t* symbols = c ? xcb_key_symbols_alloc(c) : nullptr;
    if (!symbols) return 0;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

} // namespace

X11HotKeys::X11HotKeys() {
    if (x11::connection()) QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
    for (int handle : grabs_.keys())
        unregisterHotKey(handle);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

// The X server keeps no list of shortcuts to show a description in.
std::optional<int> X11HotKeys::registerHotKey(int keyCode, const QString&) {
    xcb_connection_t* c = x11::connection();
    const xcb_keycode_t keycode = keycodeFor(keyCode);
    if (!c || !keycode) return std::nullopt;
    const xcb_window_t root = x11::rootWindow();
    bool refused = false;
    for (uint16_t extra : IgnoredModifiers) {
        auto cookie = xcb_grab_key_checked(c, 1, root, ShortcutModifiers | extra, keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            refused = true; // BadAccess: another client holds this combination
            std::free(error);
        }
    }
    if (refused) {
        for (uint16_t extra : IgnoredModifiers)
            xcb_ungrab_key(c, keycode, root, ShortcutModifiers | extra);
        xcb_flush(c);
        return std::nullopt;
    }
    const int handle = nextHandle_++;
    grabs_.insert(handle, keycode);
    return handle;
}

void X11HotKeys::unregisterHotKey(int handle) {
    const auto it = grabs_.constFind(handle);
    xcb_connection_t* c = x11::connection();
    if (it == grabs_.cend() || !c) return;
    for (uint16_t extra : IgnoredModifiers)
        xcb_ungrab_key(c, *it, x11::rootWindow(), ShortcutModifiers | extra);
    xcb_flush(c);
    grabs_.erase(it);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release events share one layout.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // The key's events may reach one of Tavo's windows as well as the grab on
    // the root window: a repeat with a modifier let go of no longer matches
    // the grab.
    if (held_ && held_->key == key->detail) {
        if (type == XCB_KEY_RELEASE) {
            held_->releasedAt = key->time;
            return false;
        }
        if (!held_->releasedAt || *held_->releasedAt == key->time) {
            held_->releasedAt.reset(); // a repeat: still held
            return true;
        }
        held_.reset(); // pressed again after a real release
    }
    if (type != XCB_KEY_PRESS || key->event != x11::rootWindow()) return false;
    const uint16_t state = key->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    for (auto grab = grabs_.cbegin(); grab != grabs_.cend(); ++grab) {
        if (*grab == key->detail && state == ShortcutModifiers) {
            held_ = HeldKey{key->detail, std::nullopt};
            emit pressed(grab.key());
            return true;
        }
    }
    return false;
}
