#include "app/tavo.h"

#include "app/app_icon.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr qreal GlyphScale = 4;

QIcon glyphIcon(bool paused) {
    QPixmap pixmap(int(GlyphWidth * GlyphScale), int(GlyphHeight * GlyphScale));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(GlyphScale, GlyphScale);
    PaintGlyph(painter, paused, Qt::black); // a shape: the tray gives it the panel's colour
    return QIcon(pixmap);
}

} // namespace

QIcon Tavo::statusIcon() {
    return glyphIcon(false);
}

QIcon Tavo::pausedStatusIcon() {
    return glyphIcon(true);
}

QIcon Tavo::applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 64, 256})
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
    return icon;
}

void Tavo::statusClick(bool rightClick) {
    if (rightClick)
        statusMenu()->popup(QCursor::pos());
    else
        toggle();
}

void Tavo::setStatusAppearance(bool paused) {
    statusShowsPause_ = paused;
    platform::TrayIcon& status = platform_.trayIcon();
    if (paused)
        status.setAppearance(pausedStatusIcon(), QStringLiteral("Tavo · Capture paused"),
                             QStringLiteral("Tavo clipboard capture paused"));
    else
        status.setAppearance(statusIcon(), QStringLiteral("Tavo · Shift+Super+V"),
                             QStringLiteral("Tavo clipboard history"));
}

void Tavo::showStatus() {
    const bool paused = capture_.isPaused();
    if (paused != statusShowsPause_) setStatusAppearance(paused);
    if (copyProblem_)
        shelf_.setNotice(*copyProblem_);
    else if (message_)
        shelf_.setNotice(*message_);
    else if (paused)
        shelf_.setNotice(QStringLiteral("Capture paused"));
    else if (session_.isSignedIn())
        shelf_.setNotice(history_.pending().isEmpty() ? QString() : QStringLiteral("Syncing…"));
    else
        shelf_.setNotice(QStringLiteral("On this computer"));
}

void Tavo::setCopyProblem(const std::optional<QString>& text) {
    if (!text && !copyProblem_) return; // most copies follow one that was fine
    copyProblem_ = text;
    if (text)
        copyProblemShown_->start();
    else
        copyProblemShown_->stop();
    showStatus();
}
