#include "platform/x11/x11_connection.h"

#include <QGuiApplication>

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>

namespace x11 {

xcb_connection_t* connection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_window_t rootWindow() {
    xcb_connection_t* c = connection();
    if (!c) return XCB_NONE;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : XCB_NONE;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = connection();
    if (!c) return XCB_NONE;
    auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                   quint32 maxBytes) {
    xcb_connection_t* c = connection();
    if (!c || window == XCB_NONE || property == XCB_NONE) return std::nullopt;
    auto cookie = xcb_get_property(c, 0, window, property, type, 0, (maxBytes + 3) / 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<QByteArray> result;
    if (reply->type != XCB_NONE) {
        const int length = xcb_get_property_value_length(reply);
        result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    std::free(reply);
    return result;
}

std::optional<quint32> cardinal(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type) {
    const auto bytes = property(window, prop, type, 4);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    quint32 value = 0;
    std::memcpy(&value, bytes->constData(), 4);
    return value;
}

qint64 windowProcessId(xcb_window_t window) {
    if (const auto pid = cardinal(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL); pid && *pid > 0)
        return *pid;
    xcb_connection_t* c = connection();
    if (!c || window == XCB_NONE) return 0;
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto cookie = xcb_res_query_client_ids(c, 1, &wanted);
    xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(c, cookie, nullptr);
    if (!reply) return 0;
    qint64 pid = 0;
    // Only the process id was asked for, so any value is it.
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (xcb_res_client_id_value_value_length(it.data) >= 1)
            pid = *xcb_res_client_id_value_value(it.data);
    }
    std::free(reply);
    return pid;
}

bool windowExists(xcb_window_t window) {
    xcb_connection_t* c = connection();
    if (!c || window == XCB_NONE) return false;
    auto cookie = xcb_get_window_attributes(c, window);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
    std::free(reply);
    return reply != nullptr;
}

} // namespace x11
