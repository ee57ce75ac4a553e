#include "app/tavo.h"

#include <QCursor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The glyphs are drawn on a 16 x 17 grid with the origin at the bottom left,
// as their shapes are given; flip() turns such a rectangle into Qt's.
constexpr qreal GlyphWidth = 16, GlyphHeight = 17, GlyphScale = 4;

QRectF flip(qreal x, qreal y, qreal w, qreal h) {
    return {x, GlyphHeight - y - h, w, h};
}

void drawGlyph(QPainter& painter, bool paused, const QColor& ink) {
    QPainterPath board;
    board.addRoundedRect(flip(2.5, 1.5, 11, 13), 2, 2);
    painter.strokePath(board, QPen(ink, 1.3));

    auto fill = [&](QRectF rect, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        painter.fillPath(path, ink);
    };
    fill(flip(5, 12.5, 6, 3.6), 1.2);
    if (paused) {
        fill(flip(5.5, 4.8, 1.65, 5.5), 0.7);
        fill(flip(8.8, 4.8, 1.65, 5.5), 0.7);
    } else {
        // Lines of text on the board.
        fill(flip(5, 8.6, 6, 1.2), 0.6);
        fill(flip(5, 5.6, 4, 1.2), 0.6);
    }
}

QIcon glyphIcon(bool paused) {
    QPixmap pixmap(int(GlyphWidth * GlyphScale), int(GlyphHeight * GlyphScale));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(GlyphScale, GlyphScale);
    drawGlyph(painter, paused, Qt::black); // a shape: the tray gives it the panel's colour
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
    constexpr int Size = 256;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, Size);
    tile.setColorAt(0, QColor(64, 156, 255));
    tile.setColorAt(1, QColor(24, 96, 214));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(8, 8, Size - 16, Size - 16), 52, 52);
    painter.translate(Size / 2.0 - GlyphWidth * 6.5, Size / 2.0 - GlyphHeight * 6.5);
    painter.scale(13, 13);
    drawGlyph(painter, false, Qt::white);
    return QIcon(pixmap);
}

void Tavo::statusClick(bool rightClick) {
    if (rightClick)
        platform_.statusItem().popUpMenu(statusMenu(), QCursor::pos());
    else
        toggle();
}

void Tavo::setStatusAppearance(bool paused) {
    // Recorded here so that showStatus can skip redrawing an unchanged icon.
    statusShowsPause_ = paused;
    platform::StatusItem& status = platform_.statusItem();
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
    // The first match wins: a message hides the pause notice, which hides the sync state. A
    // signed-in shelf with nothing pending gets an empty notice.
    if (message_)
        shelf_.setNotice(*message_);
    else if (paused)
        shelf_.setNotice(QStringLiteral("Capture paused"));
    else if (session_.isSignedIn())
        shelf_.setNotice(history_.pending().isEmpty() ? QString() : QStringLiteral("Syncing…"));
    else
        shelf_.setNotice(QStringLiteral("On this computer"));
}
