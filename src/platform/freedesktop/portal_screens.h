#pragma once
// Snipe's pictures on a Wayland desktop whose compositor offers no
// screencopy (GNOME, KDE Plasma): the desktop portal's Screenshot request,
// which answers with a file holding the whole desktop.

#include "platform/platform.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// The object the portal answers a request on: the caller's unique bus name
// without its colon, dots made underscores, and the request's token.
QString PortalRequestPath(const QString& uniqueName, const QString& token);
// Each screen's part of a picture of the whole desktop, by id; the picture
// spans the screens' bounding rectangle at whatever scale it was taken.
QMap<QString, QImage> SplitDesktopPicture(const QImage& desktop,
                                          const QList<platform::ScreenInfo>& screens);
// Whether a file lies in a place for temporary files, where a portal leaves
// a picture Tavo should not leave behind; pictures elsewhere are the user's.
bool IsTemporaryFile(const QString& path);

// What Snipe tells the user when neither screencopy nor a portal is there.
QString NoScreenSourceMessage();
// What it tells the user who (or whose desktop, on the user's word) refused
// Tavo a picture of the screen.
QString ScreenshotRefusedMessage();
// What it tells the user when the portal or the back end that takes its
// pictures failed: crashed, answered nonsense or gave up.
QString ScreenshotFailedMessage();

class PortalScreens : public platform::Screens {
  public:
    // How long the portal may take, a question to the user included.
    static constexpr std::chrono::milliseconds Patience{30000};

    // The monitors, the pointer and Tavo's windows are those of the display
    // server Tavo's windows are on (XWayland's): windows tells them.
    explicit PortalScreens(std::unique_ptr<platform::Screens> windows);
    QList<platform::ScreenInfo> screens() override { return windows_->screens(); }
    QPoint pointerPosition() override { return windows_->pointerPosition(); }
    QRect workArea(const QPoint& at) override { return windows_->workArea(at); }
    void hideOwnWindows(std::function<void()> done) override {
        windows_->hideOwnWindows(std::move(done));
    }
    void grab(std::function<void(const platform::ScreenPictures&)> done) override;
    bool coversNeedTheWindowManager() const override { return true; }

  private:
    std::unique_ptr<platform::Screens> windows_;
    // Ends the waits for the portal when this goes.
    QObject guard_;
};
