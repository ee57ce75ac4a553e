#pragma once

#include "platform/platform.h"

// Start at login through an XDG autostart entry.
class XdgAutostart : public platform::LoginItem {
  public:
    platform::LoginItemStatus status() override;
    platform::LoginItemChange registerItem() override;
    platform::LoginItemChange unregisterItem() override;

  private:
    static QString entryPath();
};
