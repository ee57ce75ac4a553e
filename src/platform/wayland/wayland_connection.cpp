#include "platform/wayland/wayland_connection.h"

#include "ext-data-control-v1-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <utility>

// The connection's events are handled on the UI thread, woken by a socket
// notifier, rather than on a thread of their own. Everything they change (the
// clipboard's current offer, the active window, the shelf's surface) belongs
// to objects on the UI thread, and handling one takes microseconds. The slow
// part of a copy, reading the bytes another program writes into a pipe, needs
// nothing of this connection once the pipe is handed over, so a worker can do
// it. A thread of its own would hand each event across and back, and need a
// lock around every protocol object, for nothing.

namespace {

// How long a new connection may take to answer before the compositor counts
// as gone: one that is ending may still take a connection, and never answer.
constexpr std::chrono::milliseconds Patience{3000};
// A connection that breaks younger than this counts as a quick break. After
// each of those Tavo waits before it connects again, twice as long each time
// (a compositor busy or a desktop under load may close the next connection
// too); after this many in a row it stops connecting.
constexpr std::chrono::seconds ShortLife{10};
constexpr std::chrono::milliseconds FirstWait{250};
constexpr int MostQuickBreaks = 4;
// Socket reads one wake-up may make, of up to 4 KiB each (libwayland's
// buffer): a compositor that never stops sending still lets Tavo run.
constexpr int MostReadsPerWake = 256;
// Reads in one wake-up after which the compositor is asked for a sync: it
// had sent more than a quiet connection ever holds. See dispatch().
constexpr int BurstReads = 16;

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

void Announced(void* globals, wl_registry*, uint32_t name, const char* interface,
               uint32_t version) {
    WaylandGlobals& known = *static_cast<WaylandGlobals*>(globals);
    for (const KnownGlobal& global : knownGlobals) {
        std::optional<WaylandGlobal>& slot = known.*global.slot;
        if (!slot && std::strcmp(interface, global.interface->name) == 0)
            slot = WaylandGlobal{name, version};
    }
    if (std::strcmp(interface, wl_output_interface.name) == 0)
        known.outputs.append(WaylandGlobal{name, version});
}

void Removed(void* globals, wl_registry*, uint32_t name) {
    WaylandGlobals& known = *static_cast<WaylandGlobals*>(globals);
    for (const KnownGlobal& global : knownGlobals) {
        std::optional<WaylandGlobal>& slot = known.*global.slot;
        if (slot && slot->name == name) slot.reset();
    }
    known.outputs.removeIf([name](const WaylandGlobal& output) { return output.name == name; });
}

enum class Read { Some, Nothing, Failed };

// Handles the events already queued, then reads what the socket holds,
// waiting up to waitMs for something to arrive, and handles that.
Read ReadEvents(wl_display* display, int waitMs) {
    // libwayland lets nobody read while any queued events wait.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return Read::Failed;
    pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&socket, 1, waitMs) <= 0) {
        wl_display_cancel_read(display);
        return Read::Nothing;
    }
    // A closed socket reads as an error.
    if (wl_display_read_events(display) < 0) return Read::Failed;
    return wl_display_dispatch_pending(display) < 0 ? Read::Failed : Read::Some;
}

// wl_display_roundtrip within Patience.
bool RoundTrip(wl_display* display) {
    bool answered = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener listener = {
        [](void* answered, wl_callback*, uint32_t) { *static_cast<bool*>(answered) = true; }};
    wl_callback_add_listener(callback, &listener, &answered);
    const QDeadlineTimer deadline(Patience);
    bool failed = wl_display_flush(display) < 0 && errno != EAGAIN;
    while (!answered && !failed && !deadline.hasExpired())
        failed = ReadEvents(display, int(deadline.remainingTime())) == Read::Failed;
    wl_callback_destroy(callback);
    return answered;
}

// A connection to the compositor at socket and its registry, the globals it
// announced written to globals; no display when nothing answers there in time.
std::pair<wl_display*, wl_registry*> Connect(const QByteArray& socket, WaylandGlobals& globals) {
    wl_display* display = wl_display_connect(socket.constData());
    if (!display) return {nullptr, nullptr};
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {&Announced, &Removed};
    wl_registry_add_listener(registry, &listener, &globals);
    // The compositor announces every global before it answers the round trip.
    if (!RoundTrip(display)) {
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return {nullptr, nullptr};
    }
    return {display, registry};
}

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open() {
    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    if (socket.isEmpty()) return nullptr;
    wl_log_set_handler_client(IgnoreMessage);
    WaylandGlobals globals;
    const auto [display, registry] = Connect(socket, globals);
    if (!display) return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(socket, display, registry));
    connection->globals_ = globals;
    wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(registry), &connection->globals_);
    return connection;
}

WaylandConnection::WaylandConnection(const QByteArray& socket, wl_display* display,
                                     wl_registry* registry)
    : socket_(socket), display_(display), registry_(registry) {
    lived_.start();
    watch();
}

WaylandConnection::~WaylandConnection() {
    if (sync_) wl_callback_destroy(sync_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void WaylandConnection::watch() {
    delete readable_;
    delete writable_;
    const int fd = wl_display_get_fd(display_);
    readable_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &WaylandConnection::dispatch);
    writable_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, &WaylandConnection::flush);
}

void WaylandConnection::dispatch() {
    if (broken_) return;
    // The compositor sends all of a copy's MIME types at once and cannot hold
    // them back: what does not fit into the socket meanwhile ends the
    // connection. So all that has arrived is read now, one buffer after
    // another, rather than one buffer each time the event loop comes round.
    int reads = 0;
    for (; reads < MostReadsPerWake && !broken_; ++reads) {
        const Read read = ReadEvents(display_, 0);
        if (read == Read::Failed) return fail();
        if (read == Read::Nothing) break;
    }
    if (broken_) return; // a service's request found it broken meanwhile
    // A compositor that finds Tavo's socket full drops the events that do
    // not fit and counts the connection broken, but closes it only once Tavo
    // next sends a request: until then the connection merely falls silent.
    // After a burst, a sync is that request, so that a break shows at once.
    if (reads >= BurstReads && !sync_) {
        sync_ = wl_display_sync(display_);
        static const wl_callback_listener listener = {[](void* self, wl_callback*, uint32_t) {
            wl_callback_destroy(
                std::exchange(static_cast<WaylandConnection*>(self)->sync_, nullptr));
        }};
        wl_callback_add_listener(sync_, &listener, this);
    }
    flush();
}

void WaylandConnection::flush() {
    if (broken_) return;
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
    if (broken_) return;
    broken_ = true;
    readable_->setEnabled(false);
    writable_->setEnabled(false);
    const bool young = lived_.elapsed() < std::chrono::milliseconds(ShortLife).count();
    quickBreaks_ = young ? quickBreaks_ + 1 : 0;
    const bool waits = quickBreaks_ > 0 && quickBreaks_ < MostQuickBreaks;
    const auto wait = waits ? FirstWait * (1 << (quickBreaks_ - 1)) : std::chrono::milliseconds(0);
    // From the event loop at least: a break found while a service makes a
    // request would otherwise have the services destroy that request's
    // objects under it.
    QTimer::singleShot(wait, this, &WaylandConnection::reconnect);
}

void WaylandConnection::reconnect() {
    // A hang-up reads the same whether the compositor ended or closed this
    // connection alone; what tells them apart is whether it still answers.
    WaylandGlobals globals;
    const auto [display, registry] = Connect(socket_, globals);
    if (!display) {
        emit lost(Loss::CompositorEnded);
        return;
    }
    if (quickBreaks_ >= MostQuickBreaks) {
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        emit lost(Loss::KeptBreaking);
        return;
    }
    wl_display* const old = std::exchange(display_, display);
    wl_registry* const oldRegistry = std::exchange(registry_, registry);
    wl_callback* const oldSync = std::exchange(sync_, nullptr);
    globals_ = globals;
    wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(registry_), &globals_);
    watch();
    broken_ = false;
    lived_.start();
    emit reconnected();
    if (oldSync) wl_callback_destroy(oldSync);
    wl_registry_destroy(oldRegistry);
    wl_display_disconnect(old);
}
