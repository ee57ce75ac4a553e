/*
 * Paints a vertical two-colour backdrop whose colours are picked from the widget's palette at each
 * paint, so a switch between light and dark needs only a repaint. FillParent ties a view to its
 * parent's size through an event filter on the parent.
 */
#include "forms/tavo_gradient_view.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

bool IsDarkAppearance(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QColor DynamicColor::resolved(const QPalette& palette) const {
    return IsDarkAppearance(palette) ? dark : light;
}

namespace {

// A QObject child of the view, so it is deleted with it, and Qt then drops the filter from the
// parent.
class FollowParentSize : public QObject {
  public:
    explicit FollowParentSize(QWidget* view) : QObject(view), view_(view) {
        view->parentWidget()->installEventFilter(this);
        view->setGeometry(view->parentWidget()->rect());
        view->lower();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            view_->setGeometry(static_cast<QWidget*>(watched)->rect());
        // False lets the parent still handle its own resize.
        return false;
    }

  private:
    QWidget* view_;
};

} // namespace

void FillParent(QWidget* view) {
    if (view->parentWidget()) new FollowParentSize(view);
}

TavoGradientView::TavoGradientView(DynamicColor top, DynamicColor bottom, QWidget* parent)
    : QWidget(parent), top_(std::move(top)), bottom_(std::move(bottom)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TavoGradientView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Runs from the bottom edge up: position 0 is the bottom, 1 the top.
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, bottom_.resolved(palette()));
    gradient.setColorAt(1, top_.resolved(palette()));
    painter.fillRect(rect(), gradient);
}

void TavoGradientView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}
