#include "shelf/card_view.h"

#include "shelf/card_delegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A wheel's line is an eighth of a card and its gap: a notch of the usual
// three lines moves three eighths of a card.
constexpr int LinesPerCard = 8;
constexpr int RemovalMs = 240;

// A rectangle on its way from one to another, corner by corner, as a
// property animation moves a widget.
QRect between(const QRect& from, const QRect& to, qreal progress) {
    const auto step = [progress](int a, int b) { return int(a + (b - a) * progress); };
    QRect r;
    r.setCoords(step(from.left(), to.left()), step(from.top(), to.top()),
                step(from.right(), to.right()), step(from.bottom(), to.bottom()));
    return r;
}

} // namespace

CardView::CardView(QWidget* parent)
    : QListView(parent), delegate_(new CardDelegate(this)),
      overlay_(new QScrollBar(Qt::Horizontal, this)) {
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setUniformItemSizes(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keys go to the shelf, which moves the selection itself.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(delegate_);
    // The shelf's backdrop shows between the cards.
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
    overlay_->hide();
    setStripGeometry(geometry_);
}

void CardView::setStripGeometry(const StripGeometry& geometry) {
    geometry_ = geometry;
    delegate_->setHeaderHeight(geometry.headerHeight);
    delegate_->setCardSize(QSize(geometry.cardWidth, geometry.cardHeight));
    updateGeometries();
    viewport()->update();
}

void CardView::setEmptyText(const QString& text) {
    if (emptyText_ == text) return;
    emptyText_ = text;
    // A screen reader finds the list empty, and says why.
    setAccessibleDescription(text);
    viewport()->update();
}

QRect CardView::visibleStripRect() const {
    return QRect(horizontalOffset(), 0, viewport()->width(), viewport()->height());
}

int CardView::cardsPerPage() const {
    return std::max(1, viewport()->width() / geometry_.pitch());
}

bool CardView::isBusy() const {
    // A press whose release never came (the window went away meanwhile) holds nothing.
    return inMenuOrDrag_ ||
           (pressedRow_ >= 0 && (QGuiApplication::mouseButtons() & Qt::LeftButton));
}

void CardView::reset() {
    QListView::reset();
    // The strip's length follows the rows at once, not at the next layout:
    // a scroll position set next is kept within it.
    updateGeometries();
}

void CardView::doItemsLayout() {
    // Every card's place follows from its row (cardFrame), so the list
    // view's own layout, a position kept for every row, is never needed.
    QAbstractItemView::doItemsLayout();
}

int CardView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

void CardView::updateGeometries() {
    // Not the list view's: it would fit the scroll range to its own layout,
    // which is never made, and lose the scroll position.
    QAbstractItemView::updateGeometries();
    // The strip is wider than the cards by its margins, and never narrower
    // than the view.
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    const int width = viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    bar->setPageStep(width);
    bar->setRange(0,
                  int(std::clamp<qint64>(geometry_.stripWidth(count, width) - width, 0, INT_MAX)));
    // The scroll bars' own wheel handling, for sideways notches and for a
    // wheel over the slim bar, counts in lines too.
    bar->setSingleStep(geometry_.pitch() / LinesPerCard);
    overlay_->setSingleStep(bar->singleStep());
    overlay_->setPageStep(width);
    verticalScrollBar()->setRange(0, 0);
}

QRect CardView::cardFrame(int row) const {
    const QRect frame = geometry_.cardFrame(row).translated(-horizontalOffset(), 0);
    if (!removal_ || row < 0 || size_t(row) >= removed_.size()) return frame;
    const qreal progress = removal_->currentValue().toReal();
    if (removed_[size_t(row)]) {
        const int dx = int(frame.width() * 0.06), dy = int(frame.height() * 0.06);
        return between(frame, frame.adjusted(dx, dy, -dx, -dy), progress);
    }
    return between(frame, frame.translated(-geometry_.pitch() * removedBefore_[size_t(row)], 0),
                   progress);
}

QRect CardView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model()) return {};
    return cardFrame(index.row());
}

QModelIndex CardView::indexAt(const QPoint& point) const {
    if (!model()) return {};
    const int count = model()->rowCount(rootIndex());
    const int x = point.x() + horizontalOffset();
    const auto [first, last] = geometry_.cardsBetween(x, x + 1, count);
    for (qsizetype row = first; row < last; ++row)
        if (cardFrame(int(row)).contains(point)) return model()->index(int(row), 0, rootIndex());
    return {};
}

QRegion CardView::visualRegionForSelection(const QItemSelection& selection) const {
    // Only what can be seen: a selection of every card is one range.
    const QRect seen = visibleStripRect();
    const auto [first, last] = geometry_.cardsBetween(seen.left(), seen.right() + 1,
                                                      model() ? model()->rowCount(rootIndex()) : 0);
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max<int>(range.top(), int(first));
        const int bottom = std::min<int>(range.bottom(), int(last) - 1);
        for (int row = top; row <= bottom; ++row)
            region += cardFrame(row);
    }
    return region;
}

void CardView::scrollTo(const QModelIndex& index, ScrollHint) {
    if (!index.isValid()) return;
    // As little as it takes to show the whole card.
    const QRect frame = geometry_.cardFrame(index.row());
    QScrollBar* bar = horizontalScrollBar();
    if (frame.left() < bar->value())
        bar->setValue(frame.left());
    else if (frame.right() + 1 > bar->value() + viewport()->width())
        bar->setValue(frame.right() + 1 - viewport()->width());
}

void CardView::animateRemoval(const std::vector<bool>& removed) {
    removed_ = removed;
    removedBefore_.assign(removed.size(), 0);
    int before = 0;
    for (size_t row = 0; row < removed.size(); ++row) {
        removedBefore_[row] = before;
        before += removed[row] ? 1 : 0;
    }
    removal_ = new QVariantAnimation(this);
    removal_->setDuration(RemovalMs);
    removal_->setStartValue(0.0);
    removal_->setEndValue(1.0);
    removal_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(removal_, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(removal_, &QAbstractAnimation::finished, this, [this] {
        removal_->deleteLater();
        removal_ = nullptr;
        removed_.clear();
        removedBefore_.clear();
        emit removalAnimated();
    });
    removal_->start();
}

void CardView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0) {
        if (emptyText_.isEmpty()) return;
        QFont font = this->font();
        font.setPixelSize(19);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        // In the shelf's own colours, not the cards'.
        const QWidget* shelf = parentWidget() ? parentWidget() : this;
        painter.setPen(shelf->palette().color(QPalette::WindowText));
        painter.drawText(
            QRect(16, geometry_.stripHeight / 2 - 28, std::max(viewport()->width() - 32, 0), 28),
            Qt::AlignCenter, emptyText_);
        return;
    }
    const QRect seen = visibleStripRect();
    auto [first, last] = geometry_.cardsBetween(seen.left(), seen.right() + 1, count);
    // Cards closing up over removed ones come in from the right.
    if (removal_ && !removedBefore_.empty())
        last = std::min<qsizetype>(count, last + removedBefore_.back() + 1);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state & ~QStyle::State_Selected;
    const QItemSelectionModel* selection = selectionModel();
    const qreal fade =
        removal_ ? 1.0 - std::min(1.0, double(removal_->currentTime()) / RemovalMs) : 1.0;
    for (qsizetype row = first; row < last; ++row) {
        const QModelIndex index = model()->index(int(row), 0, rootIndex());
        option.rect = cardFrame(int(row));
        if (!option.rect.intersects(event->rect())) continue;
        option.state = state;
        if (selection && selection->isSelected(index)) option.state |= QStyle::State_Selected;
        const bool removed = removal_ && size_t(row) < removed_.size() && removed_[size_t(row)];
        painter.setOpacity(removed ? fade : 1.0);
        delegate_->paint(&painter, option, index);
    }
}

void CardView::placeScrollBar() {
    overlay_->setGeometry(0, height() - 12, width(), 8);
    overlay_->setPageStep(horizontalScrollBar()->pageStep());
    overlay_->raise();
}

void CardView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateGeometries();
    placeScrollBar();
}

bool CardView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) placeScrollBar();
    return QListView::viewportEvent(event);
}

void CardView::wheelEvent(QWheelEvent* event) {
    // A precise device reports pixels; a classic wheel reports notches of 120,
    // each the desktop's number of lines.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (std::abs(delta.x()) > 0.01 || std::abs(delta.y()) < 0.01)
        return QListView::wheelEvent(event);
    QScrollBar* bar = horizontalScrollBar();
    const double notch = double(QApplication::wheelScrollLines()) * bar->singleStep();
    bar->setValue(int(std::lround(bar->value() - delta.y() * (precise ? 1 : notch))));
    event->accept();
}

void CardView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) return event->ignore();
    pressedRow_ = index.row();
    pressedAt_ = event->position();
    pressModifiers_ = event->modifiers();
    event->accept();
}

void CardView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click of its own.
    mousePressEvent(event);
}

void CardView::mouseMoveEvent(QMouseEvent* event) {
    if (pressedRow_ < 0 || QLineF(pressedAt_, event->position()).length() < 4) return;
    const int row = std::exchange(pressedRow_, -1);
    inMenuOrDrag_ = true;
    emit dragStarted(row);
    inMenuOrDrag_ = false;
    emit settled();
}

void CardView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedRow_ < 0 || event->button() != Qt::LeftButton) return;
    const int row = std::exchange(pressedRow_, -1);
    if (cardFrame(row).contains(event->position().toPoint()))
        emit cardClicked(row, pressModifiers_);
    emit settled();
}

void CardView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return event->ignore();
    inMenuOrDrag_ = true;
    emit menuRequested(index.row(), event->globalPos());
    inMenuOrDrag_ = false;
    emit settled();
}
