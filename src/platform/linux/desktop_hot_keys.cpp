#include "platform/linux/desktop_hot_keys.h"

#include "platform/linux/hot_keys.h"
#include "platform/linux/portal_hot_keys.h"

std::unique_ptr<platform::HotKeys> OpenDesktopHotKeys() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        if (std::unique_ptr<PortalHotKeys> viaPortal = PortalHotKeys::open()) return viaPortal;
    return std::make_unique<LinuxHotKeys>();
}
