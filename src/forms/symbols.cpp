#include "forms/symbols.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QIcon drawSymbol(Symbol symbol, const QColor& color) {
    constexpr int Size = 64;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(Size / 16.0, Size / 16.0); // drawn on a 16 x 16 grid
    const QPen pen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
    case Symbol::Person: {
        p.setPen(pen);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawEllipse(QRectF(5.6, 4, 4.8, 4.8));
        QPainterPath shoulders;
        shoulders.moveTo(3.9, 12.6);
        shoulders.cubicTo(5, 10.2, 11, 10.2, 12.1, 12.6);
        p.drawPath(shoulders);
        break;
    }
    case Symbol::Ellipsis:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {2.5, 8.0, 13.5})
            p.drawEllipse(QPointF(x, 8), 1.5, 1.5);
        break;
    case Symbol::ClipboardFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 13), 2, 2);
        p.setBrush(Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawRoundedRect(QRectF(4.5, 0.2, 7, 4.2), 1.4, 1.4);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5.3, 1, 5.4, 2.6), 1, 1);
        break;
    }
    case Symbol::App:
        // A tile with a grid of four: an app, and no check box.
        p.setPen(pen);
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {4.9, 8.6})
            for (double y : {4.9, 8.6})
                p.drawRoundedRect(QRectF(x, y, 2.5, 2.5), 0.6, 0.6);
        break;
    case Symbol::Laptop:
        p.setPen(pen);
        p.drawRoundedRect(QRectF(3, 3, 10, 7.5), 1, 1);
        p.drawLine(QPointF(1, 12.8), QPointF(15, 12.8));
        break;
    case Symbol::Document: {
        p.setPen(pen);
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.drawPath(page);
        break;
    }
    case Symbol::Picture: {
        // A framed landscape: a sun over two hills.
        p.setPen(pen);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(10.6, 5.9), 1.3, 1.3);
        QPainterPath hills;
        hills.moveTo(2.3, 12.7);
        hills.lineTo(6.2, 7.6);
        hills.lineTo(9, 10.8);
        hills.lineTo(10.4, 9.4);
        hills.lineTo(13.7, 12.7);
        hills.closeSubpath();
        p.drawPath(hills);
        break;
    }
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace

QIcon SymbolIcon(Symbol symbol, const QColor& color) {
    // Every card of an app without an icon asks for the same one, and a
    // search rebuilds the cards: each is drawn once, and let go with the
    // application, as no pixmap may outlive it.
    static QHash<std::pair<int, QRgb>, QIcon>* const drawn = [] {
        auto* icons = new QHash<std::pair<int, QRgb>, QIcon>;
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                         [icons] { icons->clear(); });
        return icons;
    }();
    const std::pair<int, QRgb> key{int(symbol), color.rgba()};
    auto known = drawn->constFind(key);
    if (known == drawn->cend()) known = drawn->insert(key, drawSymbol(symbol, color));
    return *known;
}
