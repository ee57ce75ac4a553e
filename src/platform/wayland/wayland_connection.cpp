#include "platform/wayland/wayland_connection.h"

#include "ext-data-control-v1-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

// The connection's events are handled on the UI thread, woken by a socket
// notifier, rather than on a thread of their own. Everything they change (the
// clipboard's current offer, the active window, the shelf's surface) belongs
// to objects on the UI thread, and handling one takes microseconds. The slow
// part of a copy, reading the bytes another program writes into a pipe, needs
// nothing of this connection once the pipe is handed over, so a worker can do
// it. A thread of its own would hand each event across and back, and need a
// lock around every protocol object, for nothing.

namespace {

struct KnownGlobal {
    const wl_interface* interface;
    std::optional<WaylandGlobal> WaylandGlobals::*slot;
};

const KnownGlobal knownGlobals[] = {
    {&wl_seat_interface, &WaylandGlobals::seat},
    {&wl_shm_interface, &WaylandGlobals::shm},
    {&ext_data_control_manager_v1_interface, &WaylandGlobals::extDataControl},
    {&zwlr_data_control_manager_v1_interface, &WaylandGlobals::wlrDataControl},
    {&zwp_virtual_keyboard_manager_v1_interface, &WaylandGlobals::virtualKeyboard},
    {&zwlr_foreign_toplevel_manager_v1_interface, &WaylandGlobals::foreignToplevels},
    {&zwlr_layer_shell_v1_interface, &WaylandGlobals::layerShell},
    {&zwlr_screencopy_manager_v1_interface, &WaylandGlobals::screencopy},
};

// libwayland prints protocol errors on standard error, and such a message
// may quote what a client sent; Tavo logs nothing.
void IgnoreMessage(const char*, va_list) {}

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open() {
    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    if (socket.isEmpty()) return nullptr;
    wl_log_set_handler_client(IgnoreMessage);
    wl_display* display = wl_display_connect(socket.constData());
    if (!display) return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    connection->registry_ = wl_display_get_registry(display);
    static const wl_registry_listener listener = {&WaylandConnection::announced,
                                                  &WaylandConnection::removed};
    wl_registry_add_listener(connection->registry_, &listener, connection.get());
    // The compositor announces every global before it answers the round trip.
    if (wl_display_roundtrip(display) < 0) return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {
    const int fd = wl_display_get_fd(display);
    readable_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &WaylandConnection::dispatch);
    writable_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, &WaylandConnection::flush);
}

WaylandConnection::~WaylandConnection() {
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandConnection::dispatch() {
    if (failed_) return;
    // Events already queued (a round trip may leave some) go first: libwayland
    // lets nobody read more while any are waiting.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return fail();
    // Never blocks: an empty socket reads as nothing, a closed one as an error.
    if (wl_display_read_events(display_) < 0) return fail();
    if (wl_display_dispatch_pending(display_) < 0) return fail();
    flush();
}

void WaylandConnection::flush() {
    if (failed_) return;
    if (wl_display_flush(display_) >= 0) {
        writable_->setEnabled(false);
    } else if (errno == EAGAIN) {
        // The socket is full: the rest goes when the compositor has read some.
        writable_->setEnabled(true);
    } else {
        fail();
    }
}

void WaylandConnection::fail() {
    if (failed_) return;
    failed_ = true;
    readable_->setEnabled(false);
    writable_->setEnabled(false);
    emit lost();
}

void WaylandConnection::announced(void* self, wl_registry*, uint32_t name, const char* interface,
                                  uint32_t version) {
    WaylandGlobals& globals = static_cast<WaylandConnection*>(self)->globals_;
    for (const KnownGlobal& known : knownGlobals) {
        std::optional<WaylandGlobal>& slot = globals.*known.slot;
        if (!slot && std::strcmp(interface, known.interface->name) == 0)
            slot = WaylandGlobal{name, version};
    }
    if (std::strcmp(interface, wl_output_interface.name) == 0)
        globals.outputs.append(WaylandGlobal{name, version});
}

void WaylandConnection::removed(void* self, wl_registry*, uint32_t name) {
    WaylandGlobals& globals = static_cast<WaylandConnection*>(self)->globals_;
    for (const KnownGlobal& known : knownGlobals) {
        std::optional<WaylandGlobal>& slot = globals.*known.slot;
        if (slot && slot->name == name) slot.reset();
    }
    globals.outputs.removeIf([name](const WaylandGlobal& output) { return output.name == name; });
}
