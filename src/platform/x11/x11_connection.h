#pragma once
// Access to Qt's own X connection. Everything here answers "nothing" when Tavo
// does not run on X (the offscreen platform, Wayland without XWayland).

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

namespace x11 {

// Qt's connection; nullptr when the platform is not xcb.
xcb_connection_t* connection();
xcb_window_t rootWindow();

xcb_atom_t atom(const char* name);

// A property's raw bytes; nullopt when absent. Reads at most maxBytes.
std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                   quint32 maxBytes = 1 << 16);
// A 32-bit property's first value (window ids, cardinals).
std::optional<quint32> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// The process behind a window: its _NET_WM_PID, else what the X server knows
// of the client that made it (toolkits such as Xt never set the property).
qint64 windowProcessId(xcb_window_t window);

// Whether a window still exists.
bool windowExists(xcb_window_t window);

} // namespace x11
