#pragma once
// The shelf's window: frameless, above other windows, free to stand partly
// below the screen while it slides, resizable from its top edge.

#include <QWidget>

class HistoryPanel : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryPanel(bool translucent);

  signals:
    // The user finished resizing the panel.
    void resized();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool translucent_;
    // A drag of the top edge: where it started and the bottom edge it keeps.
    bool resizing_ = false;
    int pressedAtY_ = 0;
    int startTop_ = 0;
};
