// A copy offered in a great many MIME types, as another program may make one:
//
//   many_types_copy COUNT TEXT
//
// offers COUNT made-up types, then text/plain;charset=utf-8 holding TEXT,
// through data control. It prints "offered" once the compositor has made it
// the selection, which is when the compositor sent every other client the
// whole list, and serves TEXT until another copy replaces it.
//
// Plain libwayland rather than Tavo's own data control, which it tests: the
// compositor sends this client the list too, and a blocking read keeps up.

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const TextType = "text/plain;charset=utf-8";

struct Copy {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    const char* text = nullptr;
    bool replaced = false;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* copy = static_cast<Copy*>(data);
    if (!copy->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        copy->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (!copy->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        copy->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void send(void* data, zwlr_data_control_source_v1*, const char* mime, int32_t fd) {
    const char* text = static_cast<Copy*>(data)->text;
    if (std::strcmp(mime, TextType) == 0) (void)!write(fd, text, std::strlen(text));
    close(fd);
}

void cancelled(void* data, zwlr_data_control_source_v1*) {
    static_cast<Copy*>(data)->replaced = true;
}

// Sends what is queued, waiting while the compositor's end of the socket is
// full: the requests for thousands of types are more than it holds at once.
bool flushAll(wl_display* display) {
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) return false;
        pollfd socket = {wl_display_get_fd(display), POLLOUT, 0};
        if (poll(&socket, 1, -1) < 0 && errno != EINTR) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: many_types_copy COUNT TEXT\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    Copy copy;
    copy.text = argv[2];
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener registryListener = {&announced,
                                                          [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &registryListener, &copy);
    if (wl_display_roundtrip(display) < 0 || !copy.seat || !copy.manager) return 1;

    auto* device = zwlr_data_control_manager_v1_get_data_device(copy.manager, copy.seat);
    auto* source = zwlr_data_control_manager_v1_create_data_source(copy.manager);
    static const zwlr_data_control_source_v1_listener sourceListener = {&send, &cancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &copy);
    for (int i = 0; i < count; ++i) {
        const std::string type = "application/x-made-up-type-" + std::to_string(i);
        zwlr_data_control_source_v1_offer(source, type.c_str());
        if (i % 64 == 0 && !flushAll(display)) return 1;
    }
    zwlr_data_control_source_v1_offer(source, TextType);
    zwlr_data_control_device_v1_set_selection(device, source);
    if (!flushAll(display) || wl_display_roundtrip(display) < 0) return 1;
    std::puts("offered");
    std::fflush(stdout);
    while (!copy.replaced)
        if (wl_display_dispatch(display) < 0) return 1;
    return 0;
}
