#include "platform/x11/work_area.h"

#include "platform/x11/x11_connection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A reply freed with the C library, as xcb allocates it.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A property's values as 32-bit numbers; empty when the window has none of
// that type (or is gone).
QList<quint32> values(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                &std::free);
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return QList<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// Whether the span [start, end] (ends included) meets [from, to).
bool meets(qint64 start, qint64 end, qint64 from, qint64 to) {
    return start < to && end >= from;
}

} // namespace

std::optional<Strut> ReadStrut(const QList<quint32>& partial, const QList<quint32>& whole) {
    if (partial.size() >= 12) {
        const QList<quint32>& p = partial;
        return Strut{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]};
    }
    if (whole.size() < 4) return std::nullopt;
    constexpr quint32 Edge = std::numeric_limits<quint32>::max();
    return Strut{whole[0], whole[1], whole[2], whole[3], 0, Edge, 0, Edge, 0, Edge, 0, Edge};
}

PanelReservations ReadPanelReservations() {
    PanelReservations out;
    xcb_connection_t* c = x11::connection();
    const xcb_window_t root = x11::rootWindow();
    if (!c || root == XCB_NONE) return out;

    // The names first, with the root's size, which RandR may have changed
    // since Tavo connected.
    constexpr std::array names{"_NET_CLIENT_LIST",      "_NET_WORKAREA", "_NET_CURRENT_DESKTOP",
                               "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_WM_DESKTOP"};
    std::array<xcb_intern_atom_cookie_t, names.size()> interned;
    for (size_t i = 0; i < names.size(); ++i)
        interned[i] = xcb_intern_atom(c, 1, uint16_t(std::strlen(names[i])), names[i]);
    const auto geometryCookie = xcb_get_geometry(c, root);
    std::array<xcb_atom_t, names.size()> atom{};
    for (size_t i = 0; i < names.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, interned[i], nullptr),
                                                   &std::free);
        atom[i] = reply ? reply->atom : XCB_NONE;
    }
    const auto [clientList, workArea, currentDesktop, strutPartial, strut, wmDesktop] = atom;
    if (const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookie, nullptr), &std::free);
        geometry)
        out.root = QSize(geometry->width, geometry->height);
    // No window manager has named any of these: none reserves anything.
    if (clientList == XCB_NONE) return out;

    // The desktop's own properties, then every managed window's at once.
    constexpr uint32_t MostWindows = 4096, MostDesktops = 64;
    const auto clientsCookie =
        xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, MostWindows);
    const auto areasCookie =
        xcb_get_property(c, 0, root, workArea, XCB_ATOM_CARDINAL, 0, 4 * MostDesktops);
    const auto desktopCookie =
        xcb_get_property(c, 0, root, currentDesktop, XCB_ATOM_CARDINAL, 0, 1);
    const QList<quint32> clients = values(c, clientsCookie);
    const QList<quint32> areas = values(c, areasCookie);
    const QList<quint32> desktop = values(c, desktopCookie);
    const quint32 current = desktop.value(0, 0);
    if (areas.size() >= 4 * qsizetype(current) + 4) {
        const qsizetype at = 4 * qsizetype(current);
        out.workArea =
            QRect(int(areas[at]), int(areas[at + 1]), int(areas[at + 2]), int(areas[at + 3]));
    }

    struct Asked {
        xcb_get_property_cookie_t partial, whole, desktop;
    };
    std::vector<Asked> asked;
    asked.reserve(size_t(clients.size()));
    for (const quint32 window : clients)
        asked.push_back({xcb_get_property(c, 0, window, strutPartial, XCB_ATOM_CARDINAL, 0, 12),
                         xcb_get_property(c, 0, window, strut, XCB_ATOM_CARDINAL, 0, 4),
                         xcb_get_property(c, 0, window, wmDesktop, XCB_ATOM_CARDINAL, 0, 1)});
    constexpr quint32 AllDesktops = 0xFFFFFFFF;
    for (const Asked& window : asked) {
        const QList<quint32> partial = values(c, window.partial);
        const QList<quint32> whole = values(c, window.whole);
        const QList<quint32> on = values(c, window.desktop);
        // A dock kept to another desktop leaves this one be.
        if (!desktop.isEmpty() && !on.isEmpty() && on[0] != AllDesktops && on[0] != current)
            continue;
        const std::optional<Strut> read = ReadStrut(partial, whole);
        if (read && (read->left || read->right || read->top || read->bottom))
            out.struts.append(*read);
    }
    return out;
}

QRect MonitorWorkArea(const QRect& monitor, int monitors, const PanelReservations& reservations) {
    if (monitor.isEmpty()) return monitor;
    // Edges as X counts them: the right and bottom ones just past the monitor.
    const qint64 x0 = monitor.x(), y0 = monitor.y();
    const qint64 x1 = x0 + monitor.width(), y1 = y0 + monitor.height();
    const qint64 width = reservations.root.width(), height = reservations.root.height();
    qint64 left = x0, top = y0, right = x1, bottom = y1;
    const auto inside = [](qint64 edge, qint64 from, qint64 to) {
        return edge > from && edge < to;
    };
    for (const Strut& s : reservations.struts) {
        if (s.left && meets(s.leftStartY, s.leftEndY, y0, y1) && inside(s.left, x0, x1))
            left = std::max(left, qint64(s.left));
        if (s.right && meets(s.rightStartY, s.rightEndY, y0, y1) && inside(width - s.right, x0, x1))
            right = std::min(right, width - s.right);
        if (s.top && meets(s.topStartX, s.topEndX, x0, x1) && inside(s.top, y0, y1))
            top = std::max(top, qint64(s.top));
        if (s.bottom && meets(s.bottomStartX, s.bottomEndX, x0, x1) &&
            inside(height - s.bottom, y0, y1))
            bottom = std::min(bottom, height - s.bottom);
    }
    QRect free = monitor;
    if (left < right && top < bottom)
        free = QRect(int(left), int(top), int(right - left), int(bottom - top));
    const bool sound = monitors == 1 || reservations.struts.isEmpty();
    if (reservations.workArea && sound) {
        const QRect within = free & *reservations.workArea;
        if (!within.isEmpty()) free = within;
    }
    return free;
}
