#include "platform/x11/x11_screens.h"

#include "platform/x11/work_area.h"
#include "platform/x11/x11_connection.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>

namespace {

// Whether the window manager still has the window on screen: it withdraws a
// window the client unmapped by setting its WM_STATE to Withdrawn or removing it.
bool stillManaged(xcb_window_t window) {
    const xcb_atom_t state = x11::atom("WM_STATE");
    const auto value = x11::cardinal(window, state, state);
    return value && *value != 0;
}

// Calls done once none of the windows is managed any more, looking again every
// few milliseconds; a window manager that never answers is given half a second.
void whenWithdrawn(QList<xcb_window_t> windows, QDeadlineTimer deadline,
                   std::function<void()> done) {
    windows.removeIf([](xcb_window_t window) { return !stillManaged(window); });
    if (windows.isEmpty() || deadline.hasExpired()) {
        done();
        return;
    }
    QTimer::singleShot(5, qApp, [windows, deadline, done = std::move(done)]() mutable {
        whenWithdrawn(windows, deadline, std::move(done));
    });
}

} // namespace

X11Screens::X11Screens(const platform::TrayIcon& trayIcon) : statusItem_(trayIcon) {}

QList<platform::ScreenInfo> X11Screens::screens() {
    QList<platform::ScreenInfo> out;
    for (QScreen* screen : QGuiApplication::screens())
        out.append({screen->name(), screen->geometry(), screen->devicePixelRatio()});
    return out;
}

QPoint X11Screens::pointerPosition() {
    return QCursor::pos();
}

QRect X11Screens::workArea(const QPoint& at) {
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Without X (the offscreen platform) Qt's own answer is all there is.
    if (!x11::connection()) return screen->availableGeometry();
    // Qt keeps a monitor's origin in the X server's pixels and scales what
    // lies beyond it.
    const QRect geometry = screen->geometry();
    const qreal scale = screen->devicePixelRatio();
    const QRect native(geometry.topLeft(), (QSizeF(geometry.size()) * scale).toSize());
    const QRect free =
        MonitorWorkArea(native, int(QGuiApplication::screens().size()), ReadPanelReservations());
    const QPointF offset = QPointF(free.topLeft() - geometry.topLeft()) / scale;
    return QRect(geometry.topLeft() + offset.toPoint(), (QSizeF(free.size()) / scale).toSize());
}

void X11Screens::hideOwnWindows(std::function<void()> done) {
    QList<xcb_window_t> managed;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || statusItem_.isTrayIconWindow(window)) continue;
        if (!(window->flags() & Qt::X11BypassWindowManagerHint) && window->type() != Qt::Popup &&
            window->type() != Qt::ToolTip)
            managed.append(xcb_window_t(window->winId()));
        // A widget's window is hidden through the widget, which would
        // otherwise still count itself visible and never show again.
        if (QWidget* widget = QWidget::find(window->winId()))
            widget->hide();
        else
            window->hide();
    }
    xcb_connection_t* connection = x11::connection();
    if (!connection) {
        QTimer::singleShot(0, qApp, std::move(done));
        return;
    }
    // A round trip: once it answers, the server has unmapped every window above.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    whenWithdrawn(managed, QDeadlineTimer(500), std::move(done));
}

void X11Screens::grab(std::function<void(const platform::ScreenPictures&)> done) {
    platform::ScreenPictures pictures;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect whole(QPoint(0, 0), screen->geometry().size());
        const QImage picture =
            screen->grabWindow(0, whole.x(), whole.y(), whole.width(), whole.height()).toImage();
        if (!picture.isNull()) pictures.byId.insert(screen->name(), picture);
    }
    done(pictures);
}
