#pragma once

#include "platform/platform.h"

// Direct paste through the XTest extension.
class X11KeySender : public platform::KeySender {
  public:
    bool canSendKeys() override;
    std::optional<QString> requestPermission() override;
    bool sendPaste(const platform::RunningApp& to) override;
    bool pastesPrimarySelection(const platform::RunningApp& to) override;
};
