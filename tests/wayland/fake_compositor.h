#pragma once
// A compositor of the test's own, for what sway cannot be made to do on
// demand: withdraw a global, close its clients' connections, or go away. It
// takes every request and answers none. It runs on a thread of its own, as
// libwayland-server objects may be touched by one thread only, and takes its
// orders through a pipe its event loop watches. With it, the ways the tests
// open Tavo's connection elsewhere than on the desktop, and break it there.

#include "platform/wayland/wayland_connection.h"

#include <QByteArray>
#include <QList>

#include <wayland-client.h>
#include <wayland-server-core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>

// Tavo's connection with WAYLAND_DISPLAY set to display (unset when empty),
// as to a compositor of the test's own; the desktop's is put back after.
inline std::unique_ptr<WaylandConnection> OpenConnectionAt(const QByteArray& display) {
    const QByteArray desktop = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", display);
    auto connection = WaylandConnection::open();
    qputenv("WAYLAND_DISPLAY", desktop);
    return connection;
}

// Binds the seat above the version it is offered at: a protocol error, over
// which the compositor closes the connection and runs on.
inline void MakeAProtocolError(WaylandConnection& connection) {
    const WaylandGlobal seat = *connection.globals().seat;
    wl_registry_bind(connection.registry(), seat.name, &wl_seat_interface, seat.version + 1);
    connection.flush();
}

class FakeCompositor {
  public:
    // Offers each interface at the version these bindings speak, on a socket
    // in XDG_RUNTIME_DIR.
    explicit FakeCompositor(const QList<const wl_interface*>& interfaces)
        : display_(wl_display_create()) {
        const char* socket = wl_display_add_socket_auto(display_);
        if (socket) socket_ = qgetenv("XDG_RUNTIME_DIR") + '/' + socket;
        for (const wl_interface* interface : interfaces)
            globals_.append(wl_global_create(display_, interface, interface->version,
                                             const_cast<wl_interface*>(interface), &bind));
        if (pipe(orders_) == 0)
            wl_event_loop_add_fd(wl_display_get_event_loop(display_), orders_[0], WL_EVENT_READABLE,
                                 &obey, this);
        thread_ = std::thread([this] {
            wl_display_run(display_);
            // As when its process ends: every client's connection closes.
            wl_display_destroy_clients(display_);
            wl_display_destroy(display_);
        });
    }
    ~FakeCompositor() {
        stop();
        thread_.join();
        close(orders_[0]);
        close(orders_[1]);
    }

    // Where a client connects; empty when the socket could not be made.
    QByteArray socketPath() const { return socket_; }
    // How many times clients bound a global, in all compositors of the test.
    static int binds() { return binds_; }
    // Withdraws the global of the interface at this index of the list.
    void withdraw(int index) { order(char(index)); }
    // Closes every client's connection and runs on, as a compositor does
    // with a client that fell behind reading its events.
    void dropClients() { order(DropClients); }
    // Goes away, as a compositor that crashed or quit.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        order(Stop);
    }

  private:
    static constexpr char Stop = -1;
    static constexpr char DropClients = -2;

    void order(char what) { (void)!write(orders_[1], &what, 1); }

    static int obey(int fd, uint32_t, void* self) {
        auto* compositor = static_cast<FakeCompositor*>(self);
        char what = 0;
        if (read(fd, &what, 1) != 1) return 0;
        if (what == Stop) {
            wl_display_terminate(compositor->display_);
        } else if (what == DropClients) {
            wl_list* clients = wl_display_get_client_list(compositor->display_);
            while (!wl_list_empty(clients))
                wl_client_destroy(wl_client_from_link(clients->next));
        } else {
            wl_global_destroy(compositor->globals_[what]);
            compositor->globals_[what] = nullptr;
        }
        return 0;
    }

    static void bind(wl_client* client, void* interface, uint32_t version, uint32_t id) {
        ++binds_;
        accept(wl_resource_create(client, static_cast<const wl_interface*>(interface), int(version),
                                  id));
    }

    // Every request on the object is taken and does nothing, but the objects
    // it makes come to be, so that a client may go on using them.
    static void accept(wl_resource* resource) {
        if (resource) wl_resource_set_dispatcher(resource, &takeRequest, nullptr, nullptr, nullptr);
    }
    static int takeRequest(const void*, void* target, uint32_t, const wl_message* message,
                           wl_argument* arguments) {
        auto* resource = static_cast<wl_resource*>(target);
        int argument = 0;
        for (const char* c = message->signature; *c; ++c) {
            if (*c == '?' || (*c >= '0' && *c <= '9')) continue; // nullable; since version
            if (*c == 'n')
                accept(
                    wl_resource_create(wl_resource_get_client(resource), message->types[argument],
                                       wl_resource_get_version(resource), arguments[argument].n));
            ++argument;
        }
        return 0;
    }

    static inline std::atomic<int> binds_ = 0;
    wl_display* display_;
    QByteArray socket_;
    QList<wl_global*> globals_;
    int orders_[2] = {-1, -1};
    bool stopped_ = false;
    std::thread thread_;
};
