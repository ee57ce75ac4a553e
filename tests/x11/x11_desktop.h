#pragma once
// The test desktop as another program sees it, through xdotool and the X
// server: which windows are on screen, which one has the focus. The X11 tests wait on
// these rather than for a while.

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// What a helper program printed, once it finished; empty when it failed.
inline QString OutputOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The windows on screen that match an xdotool search ("--name", "^Tavo$";
// "--pid", "42"), by id.
inline QStringList ShownWindows(const QStringList& match) {
    return OutputOf(QStringLiteral("xdotool"),
                    QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + match)
        .split(u'\n', Qt::SkipEmptyParts);
}

// The windows on screen of one process, which names itself on them.
inline QStringList WindowsOf(qint64 pid) {
    return ShownWindows({QStringLiteral("--pid"), QString::number(pid)});
}

// Whether a window of this title is up; a width: only one that wide.
inline bool WindowShown(const QString& title, int width = 0) {
    const QString found = OutputOf(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), u'^' + title + u'$',
                                    QStringLiteral("getwindowgeometry"), QStringLiteral("%@")});
    return width ? found.contains(QStringLiteral("Geometry: %1x").arg(width))
                 : found.contains(QStringLiteral("Geometry: "));
}

// The window the window manager gave the focus, by id; empty when none has it.
inline QString ActiveWindow() {
    return OutputOf(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
}

// Whether the window in front is one that matches the search.
inline bool InFront(const QStringList& match) {
    const QString active = ActiveWindow();
    return !active.isEmpty() && ShownWindows(match).contains(active);
}

// Whether a window is a popup on screen, as menus and popovers are: mapped,
// kept from the window manager and so straight on the root window.
inline bool IsPopup(const QString& id) {
    xcb_connection_t* c =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto window = xcb_window_t(id.toUInt());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const bool popup = attributes && tree && attributes->override_redirect &&
                       attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       tree->parent == tree->root;
    std::free(attributes);
    std::free(tree);
    return popup;
}

// Whether the process shows a popup: its menu, or a popover with the keys.
inline bool PopupShownBy(qint64 pid) {
    const QStringList windows = WindowsOf(pid);
    return std::any_of(windows.cbegin(), windows.cend(), IsPopup);
}

// Counts the presses of one key (a keysym, such as XK_v) that reach this
// process from the X server, the ones it repeats while the key is held among them.
class KeyPresses : public QAbstractNativeEventFilter {
  public:
    explicit KeyPresses(xcb_keysym_t keysym) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        key_ = codes ? codes[0] : XCB_NO_SYMBOL;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~KeyPresses() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    int count() const { return count_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == key_)
            ++count_;
        return false;
    }

  private:
    xcb_keycode_t key_;
    int count_ = 0;
};
