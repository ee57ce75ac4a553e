#pragma once
// The shelf's horizontally scrolling card strip, with a slim scroll bar laid
// over the bottom margin instead of taking room from the cards.

#include <QScrollArea>

class QScrollBar;

class ShelfScrollView : public QScrollArea {
    Q_OBJECT
  public:
    explicit ShelfScrollView(QWidget* parent = nullptr);

    // The part of the strip that can be seen, in strip coordinates.
    QRect visibleStripRect() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void placeScrollBar();

    QScrollBar* overlay_;
};
