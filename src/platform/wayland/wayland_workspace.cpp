#include "platform/wayland/wayland_workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>

// Nothing here emits mousePressedAnywhere: Wayland shows a client no presses
// outside its own surfaces, so a click elsewhere is known only by Tavo's
// window losing the focus.

WaylandWorkspace::WaylandWorkspace(std::unique_ptr<WaylandToplevels> toplevels)
    : toplevels_(std::move(toplevels)) {
    if (!toplevels_) return;
    connect(toplevels_.get(), &WaylandToplevels::activated, this,
            [this](const WaylandToplevel& toplevel) {
                emit applicationActivated(applicationOf(toplevel));
            });
}

platform::RunningApp WaylandWorkspace::applicationOf(const WaylandToplevel& toplevel) {
    platform::RunningApp app;
    app.window = toplevel.id;
    // An app id stands where X11 has the window class: desktop entries name
    // it the same way (StartupWMClass, file id, Exec).
    WindowIdentity identity;
    identity.windowClass = toplevel.appId;
    nameApp(app, identity);
    // The rest of the program knows its own windows by their process.
    if (isOwnWindow(toplevel)) app.pid = QCoreApplication::applicationPid();
    return app;
}

bool WaylandWorkspace::isOwnWindow(const WaylandToplevel& toplevel) {
    // The compositor names no processes, only what a window calls itself. A
    // native Wayland window of Qt's calls itself by the desktop file name set
    // at launch; one through XWayland, where Tavo's windows open, is listed
    // by its X11 class, which Qt makes of the application name (sway 1.7
    // lists the shelf as "Tavo").
    if (toplevel.appId.isEmpty()) return false;
    return toplevel.appId == QGuiApplication::desktopFileName() ||
           toplevel.appId == QCoreApplication::applicationName();
}

std::optional<platform::RunningApp> WaylandWorkspace::activeApp() {
    if (!toplevels_) return std::nullopt;
    const auto active = toplevels_->active();
    if (!active) return std::nullopt;
    return applicationOf(*active);
}

bool WaylandWorkspace::activate(const platform::RunningApp& app) {
    return toplevels_ && toplevels_->activate(app.window);
}

bool WaylandWorkspace::isTerminated(const platform::RunningApp& app) {
    if (!toplevels_) return true;
    // The app lives on while any window of its own is open, the one it was
    // known by or another.
    for (const WaylandToplevel& toplevel : toplevels_->all()) {
        if (toplevel.id == app.window) return false;
        if (!app.desktopId.isEmpty() && applicationOf(toplevel).desktopId == app.desktopId)
            return false;
    }
    return true;
}

void WaylandWorkspace::keepOnAllDesktopsAbovePanels(QWindow*) {
    // A Wayland client cannot place its own toplevel above panels or on
    // every workspace; the shelf asks for a layer surface instead where the
    // compositor offers one.
}

bool WaylandWorkspace::hasCompositor() {
    // On Wayland the compositor is the display server: windows are always
    // composited, so translucency always works.
    return true;
}
