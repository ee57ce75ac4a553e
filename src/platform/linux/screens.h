#pragma once

#include "platform/platform.h"

// The monitors as Qt knows them from RandR, read through the X server.
class LinuxScreens : public platform::Screens {
  public:
    explicit LinuxScreens(const platform::StatusItem& statusItem);
    QList<platform::ScreenInfo> screens() override;
    QPoint pointerPosition() override;
    void hideOwnWindows(std::function<void()> done) override;
    QImage grab(const QString& screenId) override;

  private:
    const platform::StatusItem& statusItem_;
};
