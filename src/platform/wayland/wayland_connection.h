#pragma once
// Tavo's own connection to the Wayland compositor, apart from the one Qt's
// windows may use: clipboard managers, virtual keyboards and task lists are
// protocols of their own that Qt does not speak. It knows which of them the
// compositor offers; the services bind what they need from there.

#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;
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
    // Connects to the compositor that WAYLAND_DISPLAY names and learns its
    // globals. Nullptr when the variable is unset (an X11 session: libwayland
    // would otherwise guess a socket) or no compositor answers there.
    static std::unique_ptr<WaylandConnection> open();
    ~WaylandConnection() override;

    const WaylandGlobals& globals() const { return globals_; }
    wl_display* display() const { return display_; }
    wl_registry* registry() const { return registry_; }
    // Whether the compositor is still there; false once lost() was emitted.
    bool isConnected() const { return !failed_; }

    // Sends the requests made since the last dispatch now, instead of when
    // the next events have been handled.
    void flush();

  signals:
    // The compositor closed the connection or found a protocol error in it.
    // Every object of the connection is dead; the globals stay as they were.
    void lost();

  private:
    explicit WaylandConnection(wl_display* display);
    void dispatch();
    void fail();

    static void announced(void* self, wl_registry*, uint32_t name, const char* interface,
                          uint32_t version);
    static void removed(void* self, wl_registry*, uint32_t name);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    WaylandGlobals globals_;
    bool failed_ = false;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
};
