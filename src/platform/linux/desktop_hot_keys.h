#pragma once

#include "platform/platform.h"

#include <memory>

// The hot keys of this desktop. On a Wayland session an X11 grab fires only
// while one of XWayland's windows has the focus, so there the desktop portal's
// shortcuts serve where it offers them; elsewhere the X11 grab.
std::unique_ptr<platform::HotKeys> OpenDesktopHotKeys();
