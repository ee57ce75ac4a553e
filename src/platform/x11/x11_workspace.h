#pragma once

#include "platform/desktop/desktop_workspace.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

// The workspace of an X11 session: the window in front is the one the window
// manager names in _NET_ACTIVE_WINDOW.
class X11Workspace : public DesktopWorkspace, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    X11Workspace();
    ~X11Workspace() override;

    std::optional<platform::RunningApp> activeApp() override;
    bool activate(const platform::RunningApp& app) override;
    bool isTerminated(const platform::RunningApp& app) override;
    void keepOnAllDesktopsAbovePanels(QWindow* window) override;
    bool hasCompositor() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::optional<platform::RunningApp> applicationOf(xcb_window_t window);
    void watchButtonPresses();

    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    // The window last reported and its process: X gives a new client the ids
    // of one that left, so a window id alone may name another app now.
    xcb_window_t lastActive_ = XCB_NONE;
    qint64 lastActivePid_ = 0;
    uint8_t xinputOpcode_ = 0; // 0: no XInput2, presses elsewhere go unseen
};
