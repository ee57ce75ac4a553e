#include "shelf/tavo_gradient_view.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

bool IsDarkAppearance(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor DynamicColor::resolved(const QPalette& palette) const {
    return IsDarkAppearance(palette) ? dark : light;
}

TavoGradientView::TavoGradientView(DynamicColor top, DynamicColor bottom, QWidget* parent)
    : QWidget(parent), top_(std::move(top)), bottom_(std::move(bottom)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TavoGradientView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, bottom_.resolved(palette()));
    gradient.setColorAt(1, top_.resolved(palette()));
    painter.fillRect(rect(), gradient);
}

void TavoGradientView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}
