#include "platform/x11/x11_workspace.h"

#include "platform/x11/x11_connection.h"

#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWindow>

#include <cstdlib>

X11Workspace::X11Workspace() {
    xcb_connection_t* c = x11::connection();
    if (!c) return;
    activeWindowAtom_ = x11::atom("_NET_ACTIVE_WINDOW");
    const xcb_window_t root = x11::rootWindow();
    // Add property changes to whatever Qt already listens to on the root window.
    auto cookie = xcb_get_window_attributes(c, root);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, cookie, nullptr);
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    watchButtonPresses();
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void X11Workspace::watchButtonPresses() {
    // Raw button presses reach us wherever they happen, also where a click
    // takes no focus from Tavo (some desktops' backgrounds and panels).
    xcb_connection_t* c = x11::connection();
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (!xinput || !xinput->present) return;
    const xcb_window_t root = x11::rootWindow();
    // Keep whatever Qt already asked for on the root window.
    uint32_t bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (auto* selected = xcb_input_xi_get_selected_events_reply(
            c, xcb_input_xi_get_selected_events(c, root), nullptr)) {
        for (auto it = xcb_input_xi_get_selected_events_masks_iterator(selected); it.rem;
             xcb_input_event_mask_next(&it)) {
            if (it.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER &&
                xcb_input_event_mask_mask_length(it.data) > 0)
                bits |= xcb_input_event_mask_mask(it.data)[0];
        }
        std::free(selected);
    }
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
    xcb_input_xi_select_events(c, root, 1, &mask.head);
    xinputOpcode_ = xinput->major_opcode;
}

X11Workspace::~X11Workspace() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11Workspace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (xinputOpcode_ && generic->extension == xinputOpcode_ &&
            generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            // Buttons 4 to 7 are wheel and touchpad scrolling, not presses.
            const uint32_t button =
                reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail;
            if (button < 4 || button > 7) emit mousePressedAnywhere();
        }
        return false;
    }
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (notify->atom != activeWindowAtom_ || notify->window != x11::rootWindow()) return false;
    const auto active = x11::cardinal(x11::rootWindow(), activeWindowAtom_, XCB_ATOM_WINDOW);
    if (!active || *active == XCB_NONE) {
        // No window in front: whichever comes next is news, even with an old id.
        lastActive_ = XCB_NONE;
        return false;
    }
    const qint64 pid = x11::windowProcessId(*active);
    if (*active == lastActive_ && pid == lastActivePid_) return false;
    lastActive_ = *active;
    lastActivePid_ = pid;
    if (auto app = applicationOf(*active)) emit applicationActivated(*app);
    return false;
}

std::optional<platform::RunningApp> X11Workspace::activeApp() {
    const auto active = x11::cardinal(x11::rootWindow(), activeWindowAtom_, XCB_ATOM_WINDOW);
    if (!active || *active == XCB_NONE) return std::nullopt;
    return applicationOf(*active);
}

std::optional<platform::RunningApp> X11Workspace::applicationOf(xcb_window_t window) {
    if (!x11::windowExists(window)) return std::nullopt;
    platform::RunningApp app;
    app.window = window;
    app.pid = x11::windowProcessId(window);

    WindowIdentity identity;
    const QByteArray wmClass =
        x11::property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or(QByteArray());
    const QList<QByteArray> parts = wmClass.split('\0');
    identity.instance = QString::fromLocal8Bit(parts.value(0));
    identity.windowClass = QString::fromLocal8Bit(parts.value(1));
    identity.applicationId = QString::fromUtf8(
        x11::property(window, x11::atom("_GTK_APPLICATION_ID"), x11::atom("UTF8_STRING"))
            .value_or(QByteArray()));
    if (app.pid > 0)
        identity.executable =
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(app.pid))).fileName();

    nameApp(app, identity);
    return app;
}

bool X11Workspace::activate(const platform::RunningApp& app) {
    xcb_connection_t* c = x11::connection();
    if (!c || !x11::windowExists(xcb_window_t(app.window))) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(app.window);
    event.type = activeWindowAtom_;
    event.data.data32[0] =
        2; // the request comes from a pager-like tool, so focus stealing rules let it through
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, x11::rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    return true;
}

bool X11Workspace::isTerminated(const platform::RunningApp& app) {
    return !x11::windowExists(xcb_window_t(app.window));
}

namespace {

void sendStateMessage(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (uint32_t value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, 0, x11::rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

void X11Workspace::keepOnAllDesktopsAbovePanels(QWindow* window) {
    xcb_connection_t* c = x11::connection();
    if (!c || !window) return;
    const auto id = xcb_window_t(window->winId());
    constexpr uint32_t Add = 1, AllDesktops = 0xFFFFFFFF, FromApplication = 1;
    const xcb_atom_t state = x11::atom("_NET_WM_STATE");
    sendStateMessage(c, id, state,
                     {Add, x11::atom("_NET_WM_STATE_STICKY"), x11::atom("_NET_WM_STATE_ABOVE"),
                      FromApplication});
    sendStateMessage(c, id, state,
                     {Add, x11::atom("_NET_WM_STATE_SKIP_TASKBAR"),
                      x11::atom("_NET_WM_STATE_SKIP_PAGER"), FromApplication});
    sendStateMessage(c, id, x11::atom("_NET_WM_DESKTOP"), {AllDesktops, FromApplication});
    xcb_flush(c);
}

bool X11Workspace::hasCompositor() {
    xcb_connection_t* c = x11::connection();
    if (!c) return false;
    auto cookie = xcb_get_selection_owner(c, x11::atom("_NET_WM_CM_S0"));
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}
