#include "snipe/snipe_panel.h"

#include <QVBoxLayout>

SnipePanel::SnipePanel(const platform::ScreenInfo& screen, const QImage& picture,
                       bool showsInstructions, bool managed)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint |
                           (managed ? Qt::WindowFlags() : Qt::X11BypassWindowManagerHint)),
      screen_(screen), picture_(picture), view_(new SnipeSelectionView(picture, showsInstructions)),
      managed_(managed) {
    setWindowTitle(QStringLiteral("Snipe"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setGeometry(screen.geometry);
}

void SnipePanel::present() {
    if (managed_)
        showFullScreen(); // on the monitor its geometry lies on
    else
        show();
}

void SnipePanel::takeKeyboard() {
    raise();
    activateWindow();
    view_->setFocus();
    view_->grabKeyboard();
}
