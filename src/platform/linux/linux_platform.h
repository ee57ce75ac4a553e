#pragma once

#include "platform/desktop/tray_icon.h"
#include "platform/freedesktop/autostart.h"
#include "platform/freedesktop/portal_screens.h"
#include "platform/freedesktop/secret_service_keychain.h"
#include "platform/freedesktop/thumbnail_cache.h"
#include "platform/linux/desktop_hot_keys.h"
#include "platform/linux/link_metadata.h"
#include "platform/linux/tesseract_recognizer.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_key_sender.h"
#include "platform/wayland/wayland_screens.h"
#include "platform/wayland/wayland_toplevels.h"
#include "platform/wayland/wayland_workspace.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_key_sender.h"
#include "platform/x11/x11_screens.h"
#include "platform/x11/x11_workspace.h"

#include <memory>

// The desktop services on Linux: X11 (and XWayland), with the clipboard
// through data control on a Wayland desktop that offers it, and the monitors'
// pictures through screencopy where it offers that, else through the desktop
// portal on any Wayland desktop. Create after the QApplication.
class LinuxPlatform : public platform::Platform {
  public:
    // The X11 desktop.
    LinuxPlatform() : LinuxPlatform(nullptr) {}
    // The compositor the connection leads to, where it offers data control:
    // its clipboard, and its window list and virtual keyboard where it offers
    // those; else the X11 desktop (XWayland included). The connection lives
    // as long as the platform.
    explicit LinuxPlatform(std::unique_ptr<WaylandConnection> wayland)
        : wayland_(std::move(wayland)) {
        if (wayland_) clipboard_ = WaylandClipboard::open(*wayland_);
        if (clipboard_) {
            if (auto toplevels = WaylandToplevels::bind(*wayland_))
                workspace_ = std::make_unique<WaylandWorkspace>(std::move(toplevels));
            // Without a virtual keyboard, it says so, and the clip waits on
            // the clipboard for Ctrl+V.
            keySender_ = std::make_unique<WaylandKeySender>(*wayland_);
        } else {
            clipboard_ = std::make_unique<X11Clipboard>();
            keySender_ = std::make_unique<X11KeySender>();
        }
        if (!workspace_) workspace_ = std::make_unique<X11Workspace>();
        // Through XWayland a grab shows the X11 windows alone.
        if (wayland_) screens_ = WaylandScreens::bind(*wayland_, statusItem_);
        if (!screens_ && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            screens_ = std::make_unique<PortalScreens>(statusItem_);
        if (!screens_) screens_ = std::make_unique<X11Screens>(statusItem_);
    }

    platform::Clipboard& clipboard() override { return *clipboard_; }
    platform::Workspace& workspace() override { return *workspace_; }
    platform::HotKeys& hotKeys() override { return *hotKeys_; }
    platform::StatusItem& statusItem() override { return statusItem_; }
    platform::Keychain& keychain() override { return keychain_; }
    platform::LoginItem& loginItem() override { return loginItem_; }
    platform::TextRecognizer& textRecognizer() override { return textRecognizer_; }
    platform::KeySender& keySender() override { return *keySender_; }
    platform::Thumbnailer& thumbnailer() override { return thumbnailer_; }
    platform::LinkMetadata& linkMetadata() override { return linkMetadata_; }
    platform::Screens& screens() override { return *screens_; }

  private:
    // Before the clipboard, which speaks through it until it goes.
    std::unique_ptr<WaylandConnection> wayland_;
    std::unique_ptr<platform::Clipboard> clipboard_;
    std::unique_ptr<platform::Workspace> workspace_;
    std::unique_ptr<platform::HotKeys> hotKeys_ = OpenDesktopHotKeys();
    DesktopTrayIcon statusItem_;
    SecretServiceKeychain keychain_;
    XdgAutostart loginItem_;
    TesseractRecognizer textRecognizer_;
    std::unique_ptr<platform::KeySender> keySender_;
    ThumbnailCache thumbnailer_;
    WebLinkMetadata linkMetadata_;
    std::unique_ptr<platform::Screens> screens_;
};
