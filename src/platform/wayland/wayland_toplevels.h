#pragma once
// The other clients' toplevel windows, as the compositor lists them to task
// bars (zwlr_foreign_toplevel_manager_v1): which one has the focus, what app
// each belongs to, and a way to give one the focus again.

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class WaylandConnection;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;

// One toplevel as the compositor last described it.
struct WaylandToplevel {
    quint64 id = 0; // Tavo's own number for it, never given to another in a run
    QString appId;  // what the app calls itself, usually its desktop entry's id
    QString title;
    bool activated = false; // it has the keyboard focus
};

class WaylandToplevels : public QObject {
    Q_OBJECT
  public:
    // Starts listening on the connection, which must outlive this, and waits
    // for the compositor's list of what is open now; again on each new
    // connection that replaces a broken one. Nullptr when the compositor
    // keeps its windows to itself.
    static std::unique_ptr<WaylandToplevels> bind(WaylandConnection& connection);
    ~WaylandToplevels() override;

    // The toplevel with the focus; nullopt when none of them has it.
    std::optional<WaylandToplevel> active() const;
    // Every toplevel open now.
    QList<WaylandToplevel> all() const;
    // Asks the compositor to give the toplevel the seat's focus; false when it
    // is closed, there is no seat or the compositor is gone.
    bool activate(quint64 id);

  signals:
    // A toplevel took the focus, or the focused one changed its app id.
    void activated(const WaylandToplevel& toplevel);

  private:
    struct Handle;
    explicit WaylandToplevels(WaylandConnection& connection);
    void listen();
    // Lets go of every object of the connection's.
    void release();
    const Handle* find(quint64 id) const;
    void added(Handle* handle);
    void described(Handle& handle);
    void closed(Handle& handle);

    WaylandConnection& connection_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr; // nullptr once the compositor finished
    wl_seat* seat_ = nullptr;                             // nullptr without one
    std::vector<std::unique_ptr<Handle>> handles_;
    quint64 lastId_ = 0;
    quint64 activeId_ = 0; // zero while no window has the focus
};
