#pragma once
// What the workspace does the same way on every Linux desktop, whatever tells
// it which window is in front (X11 or a Wayland compositor): installed apps
// from their desktop entries, URLs, the host's name and the motion setting.

#include "platform/freedesktop/desktop_entries.h"
#include "platform/platform.h"

class DesktopWorkspace : public platform::Workspace {
  public:
    std::optional<platform::AppInfo> applicationInfo(const QString& desktopId) override;
    std::optional<platform::AppInfo> applicationInfoAt(const QString& path) override;
    bool openUrl(const QUrl& url) override;
    QString hostDisplayName() override;
    bool reduceMotion() override;

  protected:
    // Gives app the id and name of the desktop entry that stands for the
    // window, else the window's own class as both (the id lower-cased).
    void nameApp(platform::RunningApp& app, const WindowIdentity& window);

  private:
    DesktopEntries entries_;
    std::optional<bool> reduceMotion_;
};
