#pragma once
// What every way of pressing the paste keys for the user shares, on X11 and
// on Wayland alike.

#include <QString>

// Whether an app is a terminal emulator, which pastes with Ctrl+Shift+V.
bool IsTerminal(const QString& bundleId);

// What the user is told when no keys can be pressed for them, from why not
// ("The X server has no XTEST extension"): the clip waits on the clipboard.
QString CannotPressPasteKeys(const QString& why);
