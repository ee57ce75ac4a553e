#pragma once
// Snipe's pictures on a Wayland desktop whose compositor offers screencopy
// (zwlr_screencopy_manager_v1): each output is copied into a shared-memory
// buffer of Tavo's. Through XWayland, a grab shows X11 windows alone.

#include "platform/x11/x11_screens.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class WaylandConnection;
struct wl_shm;
struct zwlr_screencopy_manager_v1;

// An output as the compositor describes it, for matching it to a screen.
struct WaylandOutputInfo {
    QString name;    // from version 4 of wl_output on; empty before
    QPoint position; // in the compositor's space
};

// The index in outputs of each screen's output, -1 for a screen none is
// known to show. Tavo's windows, and so Qt's screens, are XWayland's: a recent
// XWayland names each screen after its output, an older one (22.1, Debian
// 12's) calls them XWAYLAND0 and on, but puts each where its output is; a
// desktop of one screen and one output needs neither.
QList<int> MatchOutputs(const QList<platform::ScreenInfo>& screens,
                        const QList<WaylandOutputInfo>& outputs);

// Which monitors there are, the pointer and taking Tavo's windows away are
// XWayland's, as on X11: Tavo's windows are X11 ones there too.
class WaylandScreens : public X11Screens {
  public:
    // How long a grab waits for the compositor before giving up on the
    // outputs it has not copied yet.
    static constexpr std::chrono::milliseconds Patience{3000};

    // Nullptr when the compositor offers no screencopy or no shared memory.
    // The connection must outlive this.
    static std::unique_ptr<WaylandScreens> bind(WaylandConnection& connection,
                                                const platform::TrayIcon& trayIcon);
    ~WaylandScreens() override;

    void grab(std::function<void(const platform::ScreenPictures&)> done) override;
    bool coversNeedTheWindowManager() const override { return true; }

  private:
    struct Grab;
    struct Frame;
    WaylandScreens(WaylandConnection& connection, const platform::TrayIcon& trayIcon);
    // Binds screencopy and shared memory, at first and on each new
    // connection that replaces a broken one; neither where one is missing.
    void bindManagers();
    void releaseManagers();
    void capture(Grab& grab);
    void copy(Frame& frame);
    void copied(Frame& frame, bool ready);
    void settle(quint64 id);
    // Ends every grab under way with what it has.
    void settleAll();

    WaylandConnection& connection_;
    zwlr_screencopy_manager_v1* manager_ = nullptr;
    wl_shm* shm_ = nullptr;
    // Ends the waits for the compositor when this goes.
    QObject guard_;
    std::vector<std::unique_ptr<Grab>> grabs_;
    quint64 lastId_ = 0;
};
