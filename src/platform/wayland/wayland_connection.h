#pragma once
// Tavo's own connection to the Wayland compositor, apart from the one Qt's
// windows may use: clipboard managers, virtual keyboards and task lists are
// protocols of their own that Qt does not speak. It knows which of them the
// compositor offers; the services bind what they need from there.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_callback;
struct wl_display;
struct wl_registry;

// A global the compositor offers: its name in the registry, and the highest
// version it speaks.
struct WaylandGlobal {
    uint32_t name = 0;
    uint32_t version = 0;
};

// The globals Tavo can use; absent where the compositor offers none. Of
// several seats the first is kept; every output is.
struct WaylandGlobals {
    std::optional<WaylandGlobal> seat;
    std::optional<WaylandGlobal> shm;
    QList<WaylandGlobal> outputs;
    std::optional<WaylandGlobal> extDataControl;   // ext_data_control_manager_v1
    std::optional<WaylandGlobal> wlrDataControl;   // zwlr_data_control_manager_v1
    std::optional<WaylandGlobal> virtualKeyboard;  // zwp_virtual_keyboard_manager_v1
    std::optional<WaylandGlobal> foreignToplevels; // zwlr_foreign_toplevel_manager_v1
    std::optional<WaylandGlobal> layerShell;       // zwlr_layer_shell_v1
    std::optional<WaylandGlobal> screencopy;       // zwlr_screencopy_manager_v1
};

class WaylandConnection : public QObject {
    Q_OBJECT
  public:
    // Why a connection is gone for good.
    enum class Loss {
        // It hung up, and nothing answers at its socket any more: the session is over.
        CompositorEnded,
        // It still answers, but closed each new connection soon after it was made.
        KeptBreaking,
    };
    Q_ENUM(Loss)

    // Connects to the compositor that WAYLAND_DISPLAY names and learns its
    // globals. Nullptr when the variable is unset (an X11 session: libwayland
    // would otherwise guess a socket) or no compositor answers there.
    static std::unique_ptr<WaylandConnection> open();
    ~WaylandConnection() override;

    const WaylandGlobals& globals() const { return globals_; }
    wl_display* display() const { return display_; }
    wl_registry* registry() const { return registry_; }
    // Whether requests reach the compositor now: false from a break until
    // reconnected(), and for good once lost() was emitted.
    bool isConnected() const { return !broken_; }

    // Sends the requests made since the last dispatch now, instead of when
    // the next events have been handled.
    void flush();

  signals:
    // The connection broke while the compositor runs on, and a new one took
    // its place, its globals learnt afresh. A compositor closes a client's
    // connection over a protocol error, and when the client falls so far
    // behind reading that its events no longer fit into the socket, which a
    // copy offered in thousands of MIME types can make it. Every object of
    // the old connection is dead: the services destroy theirs now, while the
    // old display still exists, and bind what they need again.
    void reconnected();
    // The connection is gone for good. Every object of it is dead; the
    // globals stay as they were.
    void lost(WaylandConnection::Loss why);

  private:
    WaylandConnection(const QByteArray& socket, wl_display* display, wl_registry* registry);
    void watch();
    void dispatch();
    void fail();
    void reconnect();

    QByteArray socket_; // where the compositor was found, to look for it again
    wl_display* display_;
    wl_registry* registry_;
    WaylandGlobals globals_;
    bool broken_ = false;
    wl_callback* sync_ = nullptr; // asked for after a burst, until answered
    // Since when the current connection lives, and how many in a row broke
    // young: Tavo waits longer before each next one, and gives up after a few.
    QElapsedTimer lived_;
    int quickBreaks_ = 0;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
};
