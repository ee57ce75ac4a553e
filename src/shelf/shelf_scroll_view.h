#pragma once
// The shelf's horizontally scrolling card strip, with a slim scroll bar laid
// over the bottom margin instead of taking room from the cards. The strip may
// be far wider than any widget can be: its widget only spans the view, and
// the scroll bar counts in the strip's own coordinates.

#include <QAbstractScrollArea>
#include <QPointer>

class QScrollBar;

class ShelfScrollView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ShelfScrollView(QWidget* parent = nullptr);

    // Shows a strip this wide; the previous strip's widget is returned to the caller.
    QWidget* replaceStrip(QWidget* strip, qint64 width);
    QWidget* strip() const { return strip_; }
    // The part of the strip that can be seen, in strip coordinates.
    QRect visibleStripRect() const;
    // Scrolls as little as it takes to show the span [left, right) of the strip.
    void showStripSpan(int left, int right);
    // How far one line of a mouse wheel scrolls; a notch is the desktop's
    // number of lines (QApplication::wheelScrollLines()).
    void setLineStep(int pixels);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void placeScrollBar();
    void fitStrip();

    QScrollBar* overlay_;
    QPointer<QWidget> strip_;
    qint64 stripWidth_ = 0;
};
