#pragma once
// The shelf's row of cards: a list view of a ClipModel laid out as one
// horizontal strip, with a slim scroll bar over its bottom margin instead of
// one that takes room from the cards. Only the cards in view are drawn, so a
// long history costs no more than a short one. A click, a drag and a menu
// are told to the shelf, which owns what they do; the selection is the
// view's selection model.

#include "shelf/card_layout.h"

#include <QListView>

#include <vector>

class CardDelegate;
class QScrollBar;
class QVariantAnimation;

class CardView : public QListView {
    Q_OBJECT
  public:
    explicit CardView(QWidget* parent = nullptr);

    void setStripGeometry(const StripGeometry& geometry);
    const StripGeometry& stripGeometry() const { return geometry_; }
    // What the view says when it has no cards.
    void setEmptyText(const QString& text);
    // The part of the strip that can be seen, in strip coordinates.
    QRect visibleStripRect() const;
    // The cards that fit in the view side by side, at least one.
    int cardsPerPage() const;
    // Whether a card's menu is open, it is being dragged or a button is held
    // on it: its row must stay the clip it was until that ends.
    bool isBusy() const;

    // Shrinks and fades the cards at rows marked true while the others close
    // up over them; finished() follows. The rows stay as they are meanwhile.
    void animateRemoval(const std::vector<bool>& removed);
    bool isAnimatingRemoval() const { return removal_ != nullptr; }

    void reset() override;
    void doItemsLayout() override;
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  signals:
    // A click on a card: pressed and let go on it, with the press's modifiers.
    void cardClicked(int row, Qt::KeyboardModifiers modifiers);
    // The pointer moved far enough with the button held on a card.
    void dragStarted(int row);
    void menuRequested(int row, const QPoint& globalPosition);
    // A menu, drag or press on a card ended.
    void settled();
    void removalAnimated();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

  private:
    // Where a card is drawn now: where it sits, or on its way during a removal.
    QRect cardFrame(int row) const;
    void placeScrollBar();

    StripGeometry geometry_ = ShelfGeometry(292);
    CardDelegate* delegate_;
    QScrollBar* overlay_;
    QString emptyText_;
    // A press turns into a click on release, or into a drag once it moves 4 or more.
    int pressedRow_ = -1;
    QPointF pressedAt_;
    Qt::KeyboardModifiers pressModifiers_;
    bool inMenuOrDrag_ = false;
    QVariantAnimation* removal_ = nullptr;
    std::vector<bool> removed_;
    std::vector<int> removedBefore_; // how many removed rows come before each row
};
