#pragma once

#include "platform/linux/desktop_entries.h"
#include "platform/platform.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

class LinuxWorkspace : public platform::Workspace, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    LinuxWorkspace();
    ~LinuxWorkspace() override;

    std::optional<platform::RunningApp> frontmostApplication() override;
    bool activate(const platform::RunningApp& app) override;
    bool isTerminated(const platform::RunningApp& app) override;
    std::optional<platform::AppInfo> applicationInfo(const QString& bundleId) override;
    std::optional<platform::AppInfo> applicationInfoAt(const QString& path) override;
    bool openUrl(const QUrl& url) override;
    QString hostDisplayName() override;
    bool reduceMotion() override;
    void keepOnAllDesktopsAbovePanels(QWindow* window) override;
    bool hasCompositor() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::optional<platform::RunningApp> applicationOf(xcb_window_t window);
    void watchButtonPresses();

    DesktopEntries entries_;
    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    // The window last reported and its process: X gives a new client the ids
    // of one that left, so a window id alone may name another app now.
    xcb_window_t lastActive_ = XCB_NONE;
    qint64 lastActivePid_ = 0;
    uint8_t xinputOpcode_ = 0; // 0: no XInput2, presses elsewhere go unseen
    std::optional<bool> reduceMotion_;
};
