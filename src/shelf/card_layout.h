#pragma once
// Where things go on the shelf: the strip of cards and the parts of a card.
// Sizes are device-independent pixels; rectangles are Qt's (y grows downward).

#include "history/clip.h"

#include <QColor>
#include <QRect>
#include <QString>

class QFont;
class QTextLayout;

struct StripGeometry {
    int stripHeight = 0; // the strip's height
    int cardWidth = 0;
    int cardHeight = 0;
    int headerHeight = 0;
    int bodyHeight = 0;
    bool compact = false;

    // From one card's left edge to the next one's.
    int pitch() const;
    // Wide enough for every card, and never narrower than what can be seen.
    qint64 stripWidth(qsizetype cards, int viewportWidth) const;
    // The card at a position in the strip.
    QRect cardFrame(qsizetype index) const;
    // The positions of the cards that meet the span [left, right) of the strip.
    std::pair<qsizetype, qsizetype> cardsBetween(int left, int right, qsizetype cards) const;
};

// The strip for a shelf this high.
StripGeometry ShelfGeometry(int panelHeight);

// The shelf height to use for a stored setting.
int ClampedShelfHeight(double stored);

// The header colour of a clip's card.
QColor HeaderColor(const Clip& clip);

// Mixes a colour toward another by a fraction.
QColor Blend(const QColor& from, const QColor& toward, double fraction);

// A card's text: at most 2,048 UTF-16 units, widened to a whole character.
struct PreviewText {
    QString text;
    bool cut = false;
};
PreviewText CutPreviewText(const QString& text);

// Lays a card's text out in lines no wider than width: broken between words,
// and inside a word only where one is longer than a line (a token, an
// address), so that no line runs past the card's edge. Lines are laid out
// until one reaches maxHeight. Returns the height of the lines laid out, and
// whether text is cut off: lines past maxHeight, or text left over.
struct WrappedText {
    qreal height = 0;
    bool cut = false;
};
WrappedText WrapCardText(QTextLayout& layout, const QString& text, const QFont& font, qreal width,
                         qreal maxHeight);

// The font of a card's type at a pixel size and weight.
QFont CardFont(int pixelSize, int weight = 400);

// The text area of a card's Text body this wide, in a body this high: its
// height, and whether the text is cut off at its bottom.
std::pair<int, bool> CardTextHeight(const QString& text, int width, int bodyHeight);
// Lays the text out as CardTextHeight measures it, for drawing.
std::pair<int, bool> LayOutCardText(QTextLayout& layout, const QString& text, int width,
                                    int bodyHeight);

// The header's second line as it fits a card this wide: "app · when", the
// app's name cut short before the time is, or left out where only a letter
// or two of it would fit.
QString CardDetail(const QString& app, const QString& when, int cardWidth);

// A card's tool tip in this font: the shortcut, then the start of the text
// in at most five lines of a sensible width, ending in "…" where it is cut.
QString CardToolTip(const QString& shortcut, const QString& text, const QFont& font);

// "5 minutes ago" in the user's language, for a time in seconds since 1970.
QString RelativeTimePhrase(double date, double now);
