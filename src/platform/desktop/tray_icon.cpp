#include "platform/desktop/tray_icon.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

QColor TrayGlyphInk(const std::optional<QColor>& trayForeground, const std::optional<QColor>& panel,
                    const QPalette& palette) {
    if (trayForeground) return *trayForeground;
    if (panel) return panel->lightness() < 128 ? QColor(245, 245, 245) : QColor(28, 28, 30);
    return palette.color(QPalette::WindowText);
}

DesktopTrayIcon::DesktopTrayIcon(std::function<std::optional<QColor>()> trayForeground)
    : trayForeground_(std::move(trayForeground)) {
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit leftClicked();
                else if (reason == QSystemTrayIcon::Context)
                    emit rightClicked();
            });
    inkSoon_.setSingleShot(true);
    inkSoon_.setInterval(150);
    connect(&inkSoon_, &QTimer::timeout, this, &DesktopTrayIcon::ink);
    qApp->installEventFilter(this);
}

void DesktopTrayIcon::setAppearance(const QIcon& icon, const QString& toolTip, const QString&) {
    // A tray icon has no accessible description of its own; the tool tip is what
    // screen readers announce.
    glyph_ = icon;
    inked_.reset();
    ink();
    tray_.setToolTip(toolTip);
    tray_.show();
}

bool DesktopTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
        inkSoon_.start();
        break;
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // The icon's own window: docked into a tray, or the panel moved.
        if (watched->inherits("QSystemTrayIconSys")) inkSoon_.start();
        break;
    default:
        break;
    }
    return false;
}

std::optional<QColor> DesktopTrayIcon::panelColor() const {
    const QRect icon = tray_.geometry();
    QScreen* screen = icon.isEmpty() ? nullptr : QGuiApplication::screenAt(icon.center());
    if (!screen) return std::nullopt;
    const QImage picture =
        screen
            ->grabWindow(0, icon.x() - screen->geometry().x(), icon.y() - screen->geometry().y(),
                         icon.width(), icon.height())
            .toImage();
    if (picture.isNull()) return std::nullopt;
    // The glyph keeps clear of the icon's edges, where the panel shows through;
    // outside them may be another icon, or no panel at all. The frame's median
    // lightness is the panel's.
    const int frame = std::max(1, std::min(picture.width(), picture.height()) / 20);
    const QRect inner = picture.rect().adjusted(frame, frame, -frame, -frame);
    std::vector<QRgb> edge;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!inner.contains(x, y)) edge.push_back(picture.pixel(x, y));
    if (edge.empty()) return std::nullopt;
    auto lightness = [](QRgb rgb) { return QColor(rgb).lightness(); };
    std::nth_element(edge.begin(), edge.begin() + ptrdiff_t(edge.size() / 2), edge.end(),
                     [&](QRgb a, QRgb b) { return lightness(a) < lightness(b); });
    return QColor(edge[edge.size() / 2]);
}

void DesktopTrayIcon::ink() {
    if (glyph_.isNull()) return;
    const QColor color = TrayGlyphInk(trayForeground_ ? trayForeground_() : std::nullopt,
                                      panelColor(), QApplication::palette());
    if (inked_ == color) return;
    inked_ = color;
    // Only the glyph's shape is the caller's: it is filled with the ink.
    const QList<QSize> sizes = glyph_.availableSizes();
    QPixmap shape = glyph_.pixmap(sizes.isEmpty() ? QSize(64, 64) : sizes.last());
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), color);
    painter.end();
    tray_.setIcon(QIcon(shape));
}

bool DesktopTrayIcon::isTrayIconWindow(const QObject* object) const {
    const auto* window = qobject_cast<const QWindow*>(object);
    const QWidget* widget = window ? QWidget::find(window->winId()) : nullptr;
    return widget && widget->inherits("QSystemTrayIconSys");
}
