#pragma once
// Tavo's glyph and application icon, drawn from one set of shapes so that the
// tray, the windows and the icon files installed for the desktop all show the
// same picture.

#include <QByteArray>
#include <QColor>
#include <QImage>

class QPainter;

// Paints the tray glyph in one colour, on a 16 x 17 grid; paused shows two bars
// on the board instead of lines of text.
void PaintGlyph(QPainter& painter, bool paused, const QColor& ink);
inline constexpr qreal GlyphWidth = 16, GlyphHeight = 17;

// The application icon, size x size pixels.
QImage ApplicationIconImage(int size);
// The same icon as a scalable SVG document.
QByteArray ApplicationIconSvg();
