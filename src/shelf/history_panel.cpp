#include "shelf/history_panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int ResizeEdge = 5;

} // namespace

HistoryPanel::HistoryPanel(bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      translucent_(translucent) {
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setMinimumSize(630, 175);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Tavo"));
}

void HistoryPanel::paintEvent(QPaintEvent*) {
    // A dark heads-up backdrop: see-through where a compositor can blend it.
    QPainter painter(this);
    QColor backdrop(30, 30, 34);
    if (translucent_) backdrop.setAlphaF(0.74f);
    painter.fillRect(rect(), backdrop);
    // A hairline along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), QColor(255, 255, 255, 46));
}

// The panel resizes itself rather than asking the window manager to: a
// window-manager resize takes the focus away, which would close the shelf.
void HistoryPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < ResizeEdge) {
        resizing_ = true;
        pressedAtY_ = int(event->globalPosition().y());
        startTop_ = geometry().top();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HistoryPanel::mouseMoveEvent(QMouseEvent* event) {
    if (resizing_) {
        const int bottom = geometry().bottom();
        const int top = std::min(startTop_ + int(event->globalPosition().y()) - pressedAtY_,
                                 bottom + 1 - minimumHeight());
        setGeometry(x(), top, width(), bottom + 1 - top);
        return;
    }
    setCursor(event->position().y() < ResizeEdge ? Qt::SizeVerCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void HistoryPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing_ && event->button() == Qt::LeftButton) {
        resizing_ = false;
        emit resized();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
