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

// The desktop services on Linux (X11 and XWayland). Create after the QApplication.
class LinuxPlatform : public platform::Platform {
  public:
    platform::Clipboard& clipboard() override { return clipboard_; }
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
    LinuxClipboard clipboard_;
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
