#include "platform/x11/x11_key_sender.h"

#include "platform/desktop/paste_keys.h"

#include <QGuiApplication>
#include <QList>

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

bool X11KeySender::canSendKeys() {
    Display* d = display();
    int event = 0, error = 0, major = 0, minor = 0;
    return d && XTestQueryExtension(d, &event, &error, &major, &minor);
}

std::optional<QString> X11KeySender::requestPermission() {
    // X11 has no permission to ask for: XTest is either there or not.
    if (canSendKeys()) return std::nullopt;
    return CannotPressPasteKeys(display() ? QStringLiteral("The X server has no XTEST extension")
                                          : QStringLiteral("Tavo isn’t running on an X server"));
}

bool X11KeySender::sendPaste(const platform::RunningApp& to) {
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
    // The modifiers, in the order pressed, and the key pressed with them.
    QList<KeySym> held;
    KeySym key = XK_v;
    switch (PasteKeystrokeFor(to.desktopId)) {
    case PasteKeystroke::ControlV:
        held = {XK_Control_L};
        break;
    case PasteKeystroke::ControlShiftV:
        held = {XK_Control_L, XK_Shift_L};
        break;
    case PasteKeystroke::ShiftInsert:
        held = {XK_Shift_L};
        key = XK_Insert;
        break;
    }
    for (KeySym modifier : held)
        sendKey(d, modifier, true);
    sendKey(d, key, true);
    sendKey(d, key, false);
    for (auto modifier = held.crbegin(); modifier != held.crend(); ++modifier)
        sendKey(d, *modifier, false);
    XFlush(d);
    return true;
}

bool X11KeySender::pastesPrimarySelection(const platform::RunningApp& to) {
    return PastesPrimarySelection(PasteKeystrokeFor(to.desktopId));
}
