#include "platform/wayland/wayland_toplevels.h"

#include "platform/wayland/wayland_connection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <utility>

// A handle's events describe a change piece by piece (title, app id,
// states) and only its done event says the description is whole again, so
// the pieces gather in `next` and are taken over at done. Each event repeats
// only what changed, which is why `next` starts as a copy of `now`.
struct WaylandToplevels::Handle {
    WaylandToplevels* owner;
    zwlr_foreign_toplevel_handle_v1* proxy;
    WaylandToplevel now;
    WaylandToplevel next;
};

namespace {

// The protocol has no version beyond this one that Tavo would use.
constexpr uint32_t ManagerVersion = 3;

} // namespace

std::unique_ptr<WaylandToplevels> WaylandToplevels::bind(WaylandConnection& connection) {
    if (!connection.isConnected() || !connection.globals().foreignToplevels) return nullptr;
    std::unique_ptr<WaylandToplevels> toplevels(new WaylandToplevels(connection));
    toplevels->listen();
    return toplevels;
}

WaylandToplevels::WaylandToplevels(WaylandConnection& connection) : connection_(connection) {
    // The new connection lists every window again, under new numbers: a
    // window known by its old one counts as closed.
    connect(&connection, &WaylandConnection::reconnected, this, [this] {
        release();
        listen();
    });
}

WaylandToplevels::~WaylandToplevels() {
    release();
    connection_.flush();
}

void WaylandToplevels::listen() {
    const WaylandGlobals& globals = connection_.globals();
    if (!globals.foreignToplevels) return;
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(connection_.registry(), globals.foreignToplevels->name,
                         &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(globals.foreignToplevels->version, ManagerVersion)));
    // Activating needs nothing of the seat but its name, so the first version does.
    if (globals.seat)
        seat_ = static_cast<wl_seat*>(
            wl_registry_bind(connection_.registry(), globals.seat->name, &wl_seat_interface, 1));
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {
        [](void* self, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy) {
            auto* owner = static_cast<WaylandToplevels*>(self);
            owner->added(new Handle{owner, proxy, {}, {}});
        },
        // The compositor will say no more: the list empties as if all had closed.
        [](void* self, zwlr_foreign_toplevel_manager_v1* manager) {
            auto* owner = static_cast<WaylandToplevels*>(self);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            owner->manager_ = nullptr;
            while (!owner->handles_.empty())
                owner->closed(*owner->handles_.back());
        },
    };
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
    // The compositor announces every open toplevel, whole, before it answers
    // the round trip: the window in front is known from the start.
    wl_display_roundtrip(connection_.display());
}

void WaylandToplevels::release() {
    for (const auto& handle : handles_)
        zwlr_foreign_toplevel_handle_v1_destroy(handle->proxy);
    handles_.clear();
    activeId_ = 0;
    if (manager_) {
        // The manager has no destructor request: stop tells the compositor
        // to send no more, and whatever it sent meanwhile is dropped unread.
        zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(std::exchange(manager_, nullptr));
    }
    if (seat_) wl_seat_destroy(std::exchange(seat_, nullptr));
}

void WaylandToplevels::added(Handle* handle) {
    handle->now.id = handle->next.id = ++lastId_;
    handles_.emplace_back(handle);
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        [](void* handle, zwlr_foreign_toplevel_handle_v1*, const char* title) {
            static_cast<Handle*>(handle)->next.title = QString::fromUtf8(title);
        },
        [](void* handle, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
            static_cast<Handle*>(handle)->next.appId = QString::fromUtf8(appId);
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        [](void* handle, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            const auto* begin = static_cast<const uint32_t*>(states->data);
            const auto* end = begin + states->size / sizeof(uint32_t);
            static_cast<Handle*>(handle)->next.activated =
                std::find(begin, end, uint32_t(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) !=
                end;
        },
        [](void* handle, zwlr_foreign_toplevel_handle_v1*) {
            auto* h = static_cast<Handle*>(handle);
            h->owner->described(*h);
        },
        [](void* handle, zwlr_foreign_toplevel_handle_v1*) {
            auto* h = static_cast<Handle*>(handle);
            h->owner->closed(*h);
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    zwlr_foreign_toplevel_handle_v1_add_listener(handle->proxy, &listener, handle);
}

void WaylandToplevels::described(Handle& handle) {
    // Reported when the focus arrives, and again when the app behind the
    // focused window changes its mind about who it is.
    const bool news =
        handle.next.activated && !(handle.now.activated && handle.now.appId == handle.next.appId);
    handle.now = handle.next;
    // The window losing the focus may say so after the one gaining it did.
    if (handle.now.activated)
        activeId_ = handle.now.id;
    else if (activeId_ == handle.now.id)
        activeId_ = 0;
    if (news) emit activated(handle.now);
}

void WaylandToplevels::closed(Handle& handle) {
    if (activeId_ == handle.now.id) activeId_ = 0;
    zwlr_foreign_toplevel_handle_v1_destroy(handle.proxy);
    std::erase_if(handles_, [&handle](const auto& h) { return h.get() == &handle; });
}

const WaylandToplevels::Handle* WaylandToplevels::find(quint64 id) const {
    const auto it = std::find_if(handles_.begin(), handles_.end(),
                                 [id](const auto& handle) { return handle->now.id == id; });
    return it == handles_.end() ? nullptr : it->get();
}

std::optional<WaylandToplevel> WaylandToplevels::active() const {
    const Handle* handle = activeId_ ? find(activeId_) : nullptr;
    if (!handle) return std::nullopt;
    return handle->now;
}

QList<WaylandToplevel> WaylandToplevels::all() const {
    QList<WaylandToplevel> toplevels;
    toplevels.reserve(qsizetype(handles_.size()));
    for (const auto& handle : handles_)
        toplevels.append(handle->now);
    return toplevels;
}

bool WaylandToplevels::activate(quint64 id) {
    const Handle* handle = find(id);
    if (!handle || !seat_ || !connection_.isConnected()) return false;
    zwlr_foreign_toplevel_handle_v1_activate(handle->proxy, seat_);
    connection_.flush();
    return true;
}
