#include "platform/x11/x11_tray.h"

#include "platform/x11/x11_connection.h"

#include <cstdlib>

std::optional<QColor> X11TrayForeground() {
    xcb_connection_t* c = x11::connection();
    if (!c) return std::nullopt;
    // The tray of this screen owns the selection named after the screen's number.
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
         xcb_screen_next(&it), ++screen)
        if (it.data->root == x11::rootWindow()) break;
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, x11::atom(selection.constData())), nullptr);
    const xcb_window_t tray = owner ? owner->owner : XCB_NONE;
    free(owner);
    if (tray == XCB_NONE) return std::nullopt;
    const auto colors =
        x11::property(tray, x11::atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 12 * 4);
    if (!colors || colors->size() < 3 * 4) return std::nullopt;
    const auto* values = reinterpret_cast<const quint32*>(colors->constData());
    return QColor::fromRgba64(quint16(values[0]), quint16(values[1]), quint16(values[2]));
}
