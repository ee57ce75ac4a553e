#pragma once

#include "platform/platform.h"

// Start at login through an XDG autostart entry.
class XdgAutostart : public platform::Autostart {
  public:
    platform::AutostartStatus status() override;
    platform::AutostartChange enable() override;
    platform::AutostartChange disable() override;

  private:
    static QString entryPath();
};
