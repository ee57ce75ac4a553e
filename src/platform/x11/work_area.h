#pragma once
// The room an X11 desktop's panels leave on each monitor. The window manager
// publishes one work area for the whole desktop (_NET_WORKAREA), the inside
// of all the monitors together: a panel along the bottom of one monitor takes
// the same strip from every other. Each monitor's own is its rectangle less
// what the docks that reach into it reserve (their struts).

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

// What one dock reserves along the edges of the root window, as
// _NET_WM_STRUT_PARTIAL gives it: a depth from each edge and the span of the
// edge it covers, in root pixels (ends included).
struct Strut {
    quint32 left = 0, right = 0, top = 0, bottom = 0;
    quint32 leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    quint32 topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
    friend bool operator==(const Strut&, const Strut&) = default;
};

// A dock's strut from the values of its _NET_WM_STRUT_PARTIAL, else of its
// older _NET_WM_STRUT (depths alone, each over a whole edge); nullopt when
// neither holds as many values as it should.
std::optional<Strut> ReadStrut(const QList<quint32>& partial, const QList<quint32>& whole);

// What the window manager and the docks on the current desktop say of the
// room they leave, in root pixels.
struct PanelReservations {
    QList<Strut> struts;           // of the docks that reserve anything
    std::optional<QRect> workArea; // _NET_WORKAREA of the current desktop
    QSize root;
};

// Read in three round trips to the X server, whatever the number of windows;
// nothing when Tavo does not run on X or no window manager runs.
PanelReservations ReadPanelReservations();

// The part of a monitor, one of monitors in all, that the desktop's panels
// leave free, in root pixels. A strut counts for a monitor when its span
// meets the monitor and its inner edge lies inside it; one that would cover
// the monitor whole belongs to a panel on another monitor's edge between the
// two, which struts cannot tell apart. The window manager's own work area is
// taken in where it is sound: on a desktop of one monitor, where it is that
// monitor's, and where no dock reserves anything, as under a Wayland
// compositor that runs XWayland, whose panels are no X11 windows. The whole
// monitor when nothing is left.
QRect MonitorWorkArea(const QRect& monitor, int monitors, const PanelReservations& reservations);
