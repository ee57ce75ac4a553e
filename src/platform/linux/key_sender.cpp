#include "platform/linux/key_sender.h"

#include "platform/linux/paste_keys.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

Display* display() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->display() : nullptr;
}

void sendKey(Display* d, KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code) XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
}

} // namespace

bool LinuxKeySender::canSendKeys() {
    Display* d = display();
    int event = 0, error = 0, major = 0, minor = 0;
    return d && XTestQueryExtension(d, &event, &error, &major, &minor);
}

std::optional<QString> LinuxKeySender::requestPermission() {
    // X11 has no permission to ask for: XTest is either there or not.
    if (canSendKeys()) return std::nullopt;
    return CannotPressPasteKeys(display() ? QStringLiteral("The X server has no XTEST extension")
                                          : QStringLiteral("Tavo isn’t running on an X server"));
}

bool LinuxKeySender::sendPaste(const platform::RunningApp& to) {
    Display* d = display();
    if (!d || !canSendKeys()) return false;
    // A paste arrives with the modifiers still held (the shortcut's Super and
    // Shift, say) unless they are let go first.
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (KeySym sym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R,
                       XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    const bool terminal = IsTerminal(to.bundleId);
    sendKey(d, XK_Control_L, true);
    if (terminal) sendKey(d, XK_Shift_L, true);
    sendKey(d, XK_v, true);
    sendKey(d, XK_v, false);
    if (terminal) sendKey(d, XK_Shift_L, false);
    sendKey(d, XK_Control_L, false);
    XFlush(d);
    return true;
}
