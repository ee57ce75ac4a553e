#pragma once

#include "platform/desktop/desktop_workspace.h"
#include "platform/wayland/wayland_toplevels.h"

#include <memory>

// The workspace of a Wayland session: the window in front is the toplevel
// the compositor's task list marks as activated. A RunningApp's window is the
// toplevel's number there; its process is unknown (0), as Wayland never says,
// except for Tavo's own windows, native or through XWayland.
class WaylandWorkspace : public DesktopWorkspace {
    Q_OBJECT
  public:
    // toplevels: nullptr where the compositor lists no windows; then no app
    // is ever in front and none can be given the focus back.
    explicit WaylandWorkspace(std::unique_ptr<WaylandToplevels> toplevels);

    std::optional<platform::RunningApp> activeApp() override;
    bool activate(const platform::RunningApp& app) override;
    bool isTerminated(const platform::RunningApp& app) override;
    void keepOnAllDesktopsAbovePanels(QWindow* window) override;
    bool hasCompositor() override;

  private:
    platform::RunningApp applicationOf(const WaylandToplevel& toplevel);
    // Whether the toplevel is one of Tavo's own windows.
    static bool isOwnWindow(const WaylandToplevel& toplevel);

    std::unique_ptr<WaylandToplevels> toplevels_;
};
