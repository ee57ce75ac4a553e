#pragma once
// Which desktop Tavo runs on is decided here, and only here: the Qt platform
// plugin its windows use, and which implementation serves each service.

#include "platform/platform.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The kinds of session Tavo has a platform for.
enum class Session {
    X11,     // an X server
    Wayland, // a Wayland compositor, with XWayland for Tavo's windows where it runs
    None,    // no desktop at all: the services of platform/null, asked for by name
};

// The session to run in: the one TAVO_PLATFORM names ("x11", "wayland" or
// "none"), else Wayland when WAYLAND_DISPLAY is set, else X11 when DISPLAY
// is. Nullopt when there is neither, or TAVO_PLATFORM names no session.
std::optional<Session> ChooseSession();

// The Qt platform plugin for Tavo's windows in a session, for
// QT_QPA_PLATFORM before the application object exists. Tavo's windows,
// keys and window list are X11's wherever an X server answers: on a
// Wayland desktop that is XWayland.
QByteArray QtPlatformPlugin(Session session);

// The services that are no part of the desktop (text/, links/), made above
// this layer; those of platform/null serve for any left out.
struct Services {
    std::unique_ptr<TextRecognizer> textRecognizer;
    std::unique_ptr<LinkMetadata> linkMetadata;
};

// Why the desktop is gone for good while Tavo runs.
enum class DesktopLoss {
    Ended,       // the compositor went away, and its clipboard with it
    KeptClosing, // it runs on, but closed each new connection Tavo made
};

// The platform of a session; made after the application object, and kept
// until it is gone. On a Wayland desktop the clipboard, the window list, the
// paste keys and the monitors' pixels come from the compositor where it
// offers them, else from XWayland; the shortcut from the desktop portal
// where it offers one. Nullptr on a Wayland desktop that offers no data
// control and no XWayland either: there is no clipboard to read. lost runs
// when the compositor's connection is gone for good.
std::unique_ptr<Platform> LoadPlatform(Session session, Services services = {},
                                       std::function<void(DesktopLoss)> lost = {});

} // namespace platform
