/*
 * Builds the glyph as two Qt paths, one to stroke and one to fill, and turns them into either
 * painted pixels or SVG text. The image scales its painter and hands it to PaintGlyph; the SVG
 * writes the same paths out as path data. Both icons share the canvas, tile and zoom constants,
 * but the white ink and the bevel join (QPen's default) are spelled out again in the SVG and must
 * be kept in step by hand.
 */
#include "app/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The glyph's shapes are given with the origin at the bottom left; flip() turns
// such a rectangle into one of Qt's, whose origin is at the top left.
QRectF flip(qreal x, qreal y, qreal w, qreal h) {
    // The clip's y 12.5 and height 3.6 give 17 - 12.5 - 3.6 = 0.9, so it straddles the board's top
    // edge at 2.5.
    return {x, GlyphHeight - y - h, w, h};
}

struct Glyph {
    QPainterPath board; // stroked
    QPainterPath marks; // filled
};
// In glyph units, so it grows with the painter's scale: 1.3 * 13 = 16.9 canvas units on the icon.
constexpr qreal BoardPen = 1.3;

Glyph glyph(bool paused) {
    Glyph g;
    g.board.addRoundedRect(flip(2.5, 1.5, 11, 13), 2, 2);
    const auto mark = [&](QRectF rect, qreal radius) {
        g.marks.addRoundedRect(rect, radius, radius);
    };
    mark(flip(5, 12.5, 6, 3.6), 1.2); // the clip
    if (paused) {
        mark(flip(5.5, 4.8, 1.65, 5.5), 0.7);
        mark(flip(8.8, 4.8, 1.65, 5.5), 0.7);
    } else {
        mark(flip(5, 8.6, 6, 1.2), 0.6);
        mark(flip(5, 5.6, 4, 1.2), 0.6);
    }
    return g;
}

// The application icon on a 256-unit canvas: a rounded tile shaded from top to
// bottom, with the glyph in white scaled up in its middle.
constexpr qreal Canvas = 256, GlyphZoom = 13;
const QRectF Tile(8, 8, Canvas - 16, Canvas - 16);
constexpr qreal TileRadius = 52;
const QColor TileTop(64, 156, 255), TileBottom(24, 96, 214);
// Centres the zoomed glyph, 208 x 221 units, which puts its top left corner at (24, 17.5).
const QPointF GlyphOrigin(Canvas / 2 - GlyphWidth * GlyphZoom / 2,
                          Canvas / 2 - GlyphHeight * GlyphZoom / 2);

QByteArray number(qreal value) {
    return QByteArray::number(value, 'g', 6);
}

// SVG path data of a Qt path; a subpath that ends where it began is closed.
QByteArray svgPathData(const QPainterPath& path) {
    QByteArray d;
    QPointF start;
    const auto point = [](const QPainterPath::Element& e) -> QByteArray {
        return number(e.x) + ' ' + number(e.y);
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            start = e;
            d += 'M' + point(e);
        } else if (e.isLineTo()) {
            d += 'L' + point(e);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // Qt keeps a cubic curve as three elements, two control points and the end point. All
            // three are written here, and the skip leaves i on the end point, which the closing
            // test below compares with the start.
            d += 'C' + point(e) + ' ' + point(path.elementAt(i + 1)) + ' ' +
                 point(path.elementAt(i + 2));
            i += 2;
        }
        const bool lastOfSubpath = i + 1 == path.elementCount() || path.elementAt(i + 1).isMoveTo();
        if (lastOfSubpath && !e.isMoveTo() && QPointF(path.elementAt(i)) == start) d += 'Z';
    }
    return d;
}

QByteArray svgColor(const QColor& color) {
    return color.name().toLatin1();
}

} // namespace

void PaintGlyph(QPainter& painter, bool paused, const QColor& ink) {
    const Glyph g = glyph(paused);
    // The pen is passed in, so the outline is drawn even though ApplicationIconImage has set the
    // painter to NoPen.
    painter.strokePath(g.board, QPen(ink, BoardPen));
    painter.fillPath(g.marks, ink);
}

QImage ApplicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / Canvas, size / Canvas);
    // The shade spans the whole canvas, not the tile, so the tile's top edge is already 8/256 of
    // the way in; userSpaceOnUse gives the SVG the same.
    QLinearGradient shade(0, 0, 0, Canvas);
    shade.setColorAt(0, TileTop);
    shade.setColorAt(1, TileBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(Tile, TileRadius, TileRadius);
    // Moving comes before zooming because GlyphOrigin is in canvas units; the other way round, its
    // 24 would become 312.
    painter.translate(GlyphOrigin);
    painter.scale(GlyphZoom, GlyphZoom);
    PaintGlyph(painter, false, Qt::white);
    return image;
}

QByteArray ApplicationIconSvg() {
    QPainterPath tile;
    tile.addRoundedRect(Tile, TileRadius, TileRadius);
    const Glyph g = glyph(false);
    const QByteArray canvas = number(Canvas);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + canvas + "\" height=\"" + canvas +
           "\" viewBox=\"0 0 " + canvas + ' ' + canvas +
           "\">\n"
           "  <defs>\n"
           "    <linearGradient id=\"shade\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" "
           "x2=\"0\" y2=\"" +
           canvas + "\">\n      <stop offset=\"0\" stop-color=\"" + svgColor(TileTop) +
           "\"/>\n      <stop offset=\"1\" stop-color=\"" + svgColor(TileBottom) +
           "\"/>\n    </linearGradient>\n  </defs>\n"
           "  <path fill=\"url(#shade)\" d=\"" +
           svgPathData(tile) + "\"/>\n  <g transform=\"translate(" + number(GlyphOrigin.x()) + ' ' +
           number(GlyphOrigin.y()) + ") scale(" + number(GlyphZoom) +
           ")\">\n    <path fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" + number(BoardPen) +
           "\" stroke-linejoin=\"bevel\" d=\"" + svgPathData(g.board) +
           "\"/>\n    <path fill=\"#ffffff\" d=\"" + svgPathData(g.marks) +
           "\"/>\n  </g>\n</svg>\n";
}
