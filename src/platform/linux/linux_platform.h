#pragma once

#include "platform/linux/clipboard.h"
#include "platform/linux/hot_keys.h"
#include "platform/linux/key_sender.h"
#include "platform/linux/keychain.h"
#include "platform/linux/link_metadata.h"
#include "platform/linux/login_item.h"
#include "platform/linux/screens.h"
#include "platform/linux/status_item.h"
#include "platform/linux/text_recognizer.h"
#include "platform/linux/thumbnailer.h"
#include "platform/linux/workspace.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"

#include <memory>

// The desktop services on Linux: X11 (and XWayland), with the clipboard
// through data control on a Wayland desktop that offers it. Create after the
// QApplication.
class LinuxPlatform : public platform::Platform {
  public:
    // The X11 clipboard.
    LinuxPlatform() : clipboard_(std::make_unique<LinuxClipboard>()) {}
    // The clipboard of the compositor the connection leads to where it offers
    // data control, else the X11 one. The connection lives as long as the platform.
    explicit LinuxPlatform(std::unique_ptr<WaylandConnection> wayland)
        : wayland_(std::move(wayland)) {
        if (wayland_) clipboard_ = WaylandClipboard::open(*wayland_);
        if (!clipboard_) clipboard_ = std::make_unique<LinuxClipboard>();
    }

    platform::Clipboard& clipboard() override { return *clipboard_; }
    platform::Workspace& workspace() override { return workspace_; }
    platform::HotKeys& hotKeys() override { return hotKeys_; }
    platform::StatusItem& statusItem() override { return statusItem_; }
    platform::Keychain& keychain() override { return keychain_; }
    platform::LoginItem& loginItem() override { return loginItem_; }
    platform::TextRecognizer& textRecognizer() override { return textRecognizer_; }
    platform::KeySender& keySender() override { return keySender_; }
    platform::Thumbnailer& thumbnailer() override { return thumbnailer_; }
    platform::LinkMetadata& linkMetadata() override { return linkMetadata_; }
    platform::Screens& screens() override { return screens_; }

  private:
    // Before the clipboard, which speaks through it until it goes.
    std::unique_ptr<WaylandConnection> wayland_;
    std::unique_ptr<platform::Clipboard> clipboard_;
    LinuxWorkspace workspace_;
    LinuxHotKeys hotKeys_;
    LinuxStatusItem statusItem_;
    LinuxKeychain keychain_;
    LinuxLoginItem loginItem_;
    LinuxTextRecognizer textRecognizer_;
    LinuxKeySender keySender_;
    LinuxThumbnailer thumbnailer_;
    LinuxLinkMetadata linkMetadata_;
    LinuxScreens screens_{statusItem_};
};
