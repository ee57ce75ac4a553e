#pragma once
// What every way of pressing the paste keys for the user shares, on X11 and
// on Wayland alike.

#include <QString>

// The keystroke an app takes as a paste, by what it binds out of the box.
enum class PasteKeystroke {
    ControlV,      // most apps: the clipboard
    ControlShiftV, // terminal emulators, which pass Ctrl+V to their program: the clipboard
    ShiftInsert,   // xterm and the rxvt family, which bind no key to the clipboard: PRIMARY
};

// The keystroke that pastes in an app, known by its id.
PasteKeystroke PasteKeystrokeFor(const QString& desktopId);

// Whether a keystroke pastes the primary selection rather than the clipboard.
bool PastesPrimarySelection(PasteKeystroke keystroke);

// What the user is told when no keys can be pressed for them, from why not
// ("The X server has no XTEST extension"): the clip waits on the clipboard.
QString CannotPressPasteKeys(const QString& why);
