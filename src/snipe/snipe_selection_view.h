#pragma once
// What each monitor shows during a Snipe: the picture of that monitor,
// dimmed, with the dragged rectangle cut out of the dimming and outlined. It
// only draws and reports the rectangle or a cancel.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <functional>

// The rectangle between a drag's start and the pointer, with whole-number
// edges that enclose it, inside bounds; empty when it has no area there.
QRect SnipeSelection(const QPointF& start, const QPointF& point, const QRect& bounds);

class SnipeSelectionView : public QWidget {
  public:
    SnipeSelectionView(const QImage& screen, bool showsInstructions, QWidget* parent = nullptr);

    // A rectangle of at least 4 × 4 points was released, in this view's coordinates.
    std::function<void(const QRect&)> selected;
    // Escape or a right press.
    std::function<void()> cancelled;

    const QRect& selection() const { return selection_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void dragTo(const QPointF& point);
    void drawInstructions(QPainter& painter);

    QImage screen_;
    bool showsInstructions_;
    bool dragging_ = false;
    QPointF start_;
    QRect selection_;
};
