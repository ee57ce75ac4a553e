#pragma once

#include "platform/platform.h"

// Direct paste through the XTest extension.
class LinuxKeySender : public platform::KeySender {
  public:
    bool canSendKeys() override;
    std::optional<QString> requestPermission() override;
    bool sendPaste(const platform::RunningApp& to) override;
    bool pastesPrimarySelection(const platform::RunningApp& to) override;
};
