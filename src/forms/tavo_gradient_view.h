#pragma once
// A backdrop filled with a vertical two-colour gradient. Clicks go through it.

#include <QColor>
#include <QPalette>
#include <QWidget>

// A colour with one value for light and one for dark appearance, chosen when drawn.
struct DynamicColor {
    QColor light;
    QColor dark;
    QColor resolved(const QPalette& palette) const;
};

// Dark appearance: the window colour is darker than its text.
bool IsDarkAppearance(const QPalette& palette);

// Keeps a view covering its parent, behind the parent's other children.
void FillParent(QWidget* view);

class TavoGradientView : public QWidget {
    Q_OBJECT
  public:
    TavoGradientView(DynamicColor top, DynamicColor bottom, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    DynamicColor top_, bottom_;
};
