#include "shelf/shelf_scroll_view.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

ShelfScrollView::ShelfScrollView(QWidget* parent)
    : QAbstractScrollArea(parent), overlay_(new QScrollBar(Qt::Horizontal, this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    overlay_->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0 16px; }"
        "QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 90); border-radius: 4px; "
        "min-width: 40px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    QScrollBar* real = horizontalScrollBar();
    connect(real, &QScrollBar::rangeChanged, overlay_, [this](int min, int max) {
        overlay_->setRange(min, max);
        overlay_->setVisible(max > min);
    });
    connect(real, &QScrollBar::valueChanged, overlay_, &QScrollBar::setValue);
    connect(overlay_, &QScrollBar::valueChanged, real, &QScrollBar::setValue);
    overlay_->setPageStep(real->pageStep());
    overlay_->hide();
}

QWidget* ShelfScrollView::replaceStrip(QWidget* strip, qint64 width) {
    QWidget* previous = strip_;
    if (previous) previous->setParent(nullptr);
    strip_ = strip;
    stripWidth_ = width;
    strip->setParent(viewport());
    fitStrip();
    strip->show();
    return previous;
}

void ShelfScrollView::fitStrip() {
    if (strip_) strip_->setGeometry(viewport()->rect());
    QScrollBar* bar = horizontalScrollBar();
    bar->setPageStep(viewport()->width());
    bar->setRange(0, int(std::clamp<qint64>(stripWidth_ - viewport()->width(), 0, INT_MAX)));
}

QRect ShelfScrollView::visibleStripRect() const {
    return QRect(horizontalScrollBar()->value(), 0, viewport()->width(), viewport()->height());
}

void ShelfScrollView::showStripSpan(int left, int right) {
    QScrollBar* bar = horizontalScrollBar();
    if (left < bar->value())
        bar->setValue(left);
    else if (right > bar->value() + viewport()->width())
        bar->setValue(right - viewport()->width());
}

void ShelfScrollView::setLineStep(int pixels) {
    // The scroll bars' own wheel handling, for sideways notches and for a
    // wheel over the slim bar, counts in it too.
    horizontalScrollBar()->setSingleStep(pixels);
    overlay_->setSingleStep(pixels);
}

void ShelfScrollView::scrollContentsBy(int, int) {
    // The strip moves its cards itself, from the scroll bar's value.
}

void ShelfScrollView::placeScrollBar() {
    overlay_->setGeometry(0, height() - 12, width(), 8);
    overlay_->setPageStep(horizontalScrollBar()->pageStep());
    overlay_->raise();
}

void ShelfScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    fitStrip();
    placeScrollBar();
}

bool ShelfScrollView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) placeScrollBar();
    return QAbstractScrollArea::viewportEvent(event);
}

void ShelfScrollView::wheelEvent(QWheelEvent* event) {
    // A precise device reports pixels; a classic wheel reports notches of 120,
    // each the desktop's number of lines.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (std::abs(delta.x()) > 0.01 || std::abs(delta.y()) < 0.01)
        return QAbstractScrollArea::wheelEvent(event);
    QScrollBar* bar = horizontalScrollBar();
    const double notch = double(QApplication::wheelScrollLines()) * bar->singleStep();
    bar->setValue(int(std::lround(bar->value() - delta.y() * (precise ? 1 : notch))));
    event->accept();
}
