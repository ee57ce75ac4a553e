#include "platform/linux/desktop_hot_keys.h"

#include "platform/freedesktop/portal_hot_keys.h"
#include "platform/x11/x11_hot_keys.h"

std::unique_ptr<platform::HotKeys> OpenDesktopHotKeys() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        if (std::unique_ptr<PortalHotKeys> viaPortal = PortalHotKeys::open()) return viaPortal;
    return std::make_unique<X11HotKeys>();
}
