#pragma once

#include "platform/platform.h"

// Start at login through an XDG autostart entry.
class LinuxLoginItem : public platform::LoginItem {
  public:
    platform::LoginItemStatus status() override;
    bool registerItem() override;
    bool unregisterItem() override;

  private:
    static QString entryPath();
};
