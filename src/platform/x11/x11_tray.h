#pragma once
// What the X11 system tray of Tavo's screen says about the icons it docks.

#include <QColor>

#include <optional>

// The colour the tray asks glyphs to be drawn in (the normal colour of the
// system-tray protocol's colour hint); nullopt when it does not say, or Tavo
// does not run on X.
std::optional<QColor> X11TrayForeground();
