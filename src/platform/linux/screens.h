#pragma once

#include "platform/platform.h"

// The monitors as Qt knows them from RandR, read through the X server. On a
// Wayland desktop that is XWayland, whose pictures show X11 windows alone; the
// Wayland ones (wayland_screens.h) read the pixels elsewhere and share the rest.
class LinuxScreens : public platform::Screens {
  public:
    explicit LinuxScreens(const platform::StatusItem& statusItem);
    QList<platform::ScreenInfo> screens() override;
    QPoint pointerPosition() override;
    void hideOwnWindows(std::function<void()> done) override;
    void grab(std::function<void(const platform::ScreenPictures&)> done) override;

  private:
    const platform::StatusItem& statusItem_;
};
