#pragma once

#include "platform/platform.h"

// The monitors as Qt knows them from RandR, read through the X server, and
// the room on each that the docks' struts leave (work_area.h). On a Wayland
// desktop that is XWayland, whose pictures show X11 windows alone; the Wayland
// ones (wayland_screens.h) read the pixels elsewhere and share the rest.
// There the work area is the one the compositor publishes to X11 clients,
// where it publishes one, else the whole output: its panels are no X11
// windows, no Wayland protocol tells a client where they are, and a
// compositor that publishes none (sway) places Tavo's windows itself.
class X11Screens : public platform::Screens {
  public:
    explicit X11Screens(const platform::TrayIcon& trayIcon);
    QList<platform::ScreenInfo> screens() override;
    QPoint pointerPosition() override;
    QRect workArea(const QPoint& at) override;
    void hideOwnWindows(std::function<void()> done) override;
    void grab(std::function<void(const platform::ScreenPictures&)> done) override;

  private:
    const platform::TrayIcon& statusItem_;
};
