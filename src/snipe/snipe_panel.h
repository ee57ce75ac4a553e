#pragma once
// The window that covers one monitor for a Snipe: borderless, above every
// other window including docks and the shelf. On X11 it is out of the window
// manager's hands, so nothing moves, decorates or refuses it the keyboard; on
// a Wayland desktop, where only the compositor hands out the keyboard, it is
// a full-screen window the compositor places.

#include "platform/platform.h"
#include "snipe/snipe_selection_view.h"

#include <QWidget>

class SnipePanel : public QWidget {
  public:
    SnipePanel(const platform::ScreenInfo& screen, const QImage& picture, bool showsInstructions,
               bool managed);

    const platform::ScreenInfo& screen() const { return screen_; }
    // The monitor as it looked when the run began, at its scale.
    const QImage& picture() const { return picture_; }
    SnipeSelectionView* view() const { return view_; }
    // Covers its monitor.
    void present();
    // Shows the panel with the keyboard, so Escape reaches it at once.
    void takeKeyboard();

  private:
    platform::ScreenInfo screen_;
    QImage picture_;
    SnipeSelectionView* view_;
    bool managed_;
};
