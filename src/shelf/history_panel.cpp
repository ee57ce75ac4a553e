#include "shelf/history_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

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
    // The system resize has no "done" moment of its own: a pause in size changes ends it.
    resizeSettled_.setSingleShot(true);
    resizeSettled_.setInterval(400);
    connect(&resizeSettled_, &QTimer::timeout, this, [this] {
        userResizing_ = false;
        emit resized();
    });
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

void HistoryPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < ResizeEdge && windowHandle()) {
        userResizing_ = true;
        windowHandle()->startSystemResize(Qt::TopEdge);
        return;
    }
    QWidget::mousePressEvent(event);
}

void HistoryPanel::mouseMoveEvent(QMouseEvent* event) {
    setCursor(event->position().y() < ResizeEdge ? Qt::SizeVerCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void HistoryPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (userResizing_) resizeSettled_.start();
}
