#include "snipe/snipe_panel.h"

#include <QVBoxLayout>

SnipePanel::SnipePanel(const platform::ScreenInfo& screen, const QImage& picture,
                       bool showsInstructions)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      screen_(screen), picture_(picture),
      view_(new SnipeSelectionView(picture, showsInstructions)) {
    setWindowTitle(QStringLiteral("Snipe"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setGeometry(screen.geometry);
}

void SnipePanel::takeKeyboard() {
    raise();
    activateWindow();
    view_->setFocus();
    view_->grabKeyboard();
}
