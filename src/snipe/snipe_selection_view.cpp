#include "snipe/snipe_selection_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int SmallestSide = 4;
const QString Instructions = QStringLiteral("Drag to select text  ·  Esc to cancel");

} // namespace

QRect SnipeSelection(const QPointF& start, const QPointF& point, const QRect& bounds) {
    const QRectF dragged = QRectF(start, point).normalized();
    if (dragged.width() <= 0 || dragged.height() <= 0) return {};
    const QRect whole(
        QPoint(int(std::floor(dragged.left())), int(std::floor(dragged.top()))),
        QPoint(int(std::ceil(dragged.right())) - 1, int(std::ceil(dragged.bottom())) - 1));
    const QRect inside = whole & bounds;
    return inside.isEmpty() ? QRect() : inside;
}

SnipeSelectionView::SnipeSelectionView(const QImage& screen, bool showsInstructions,
                                       QWidget* parent)
    : QWidget(parent), screen_(screen), showsInstructions_(showsInstructions) {
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SnipeSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect bounds = rect();
    if (screen_.isNull())
        painter.fillRect(bounds, Qt::black);
    else
        painter.drawImage(bounds, screen_);
    // The dimming leaves the selection untouched: that part shows the screen as it is.
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.42f);
    for (const QRect& part : QRegion(bounds).subtracted(QRegion(selection_)))
        painter.fillRect(part, dim);

    if (selection_.isEmpty()) {
        if (showsInstructions_ && !dragging_) drawInstructions(painter);
        return;
    }
    // The outline lies wholly inside the selected area.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(selection_).adjusted(0.75, 0.75, -0.75, -0.75));
}

void SnipeSelectionView::drawInstructions(QPainter& painter) {
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(Instructions), metrics.height());
    const QRectF textRect(QPointF((width() - text.width()) * 0.5, 52), text);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.8f));
    painter.drawRoundedRect(textRect.adjusted(-13, -8, 13, 8), 9, 9);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, Instructions);
}

void SnipeSelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (cancelled) cancelled();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A press on another monitor moves the keyboard there.
    activateWindow();
    setFocus();
    grabKeyboard();
    start_ = event->position();
    dragging_ = true;
    selection_ = {};
    update();
}

void SnipeSelectionView::dragTo(const QPointF& point) {
    const QRect before = selection_;
    selection_ = SnipeSelection(start_, point, rect());
    // Only what the rectangle covered or covers now is drawn again: a whole
    // 4K monitor on every pointer move would lag behind the hand.
    update(before.united(selection_).adjusted(-2, -2, 2, 2));
}

void SnipeSelectionView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) dragTo(event->position());
}

void SnipeSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    dragTo(event->position());
    dragging_ = false;
    if (selection_.width() >= SmallestSide && selection_.height() >= SmallestSide) {
        if (selected) selected(selection_);
        return;
    }
    selection_ = {};
    update();
}

void SnipeSelectionView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (cancelled) cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}
