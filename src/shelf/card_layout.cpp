#include "shelf/card_layout.h"

#include "shelf/filters.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int CardGap = 14;
constexpr int StripInset = 16;
constexpr qsizetype PreviewLimit = 2048;
// A tool tip is a glimpse of the text, not a page of it.
constexpr qsizetype ToolTipLimit = 300;
constexpr int ToolTipLines = 5;
constexpr qreal ToolTipWidth = 420;

const QColor Palette[] = {
    QColor::fromRgbF(0.08f, 0.39f, 0.77f), QColor::fromRgbF(0.61f, 0.35f, 0.04f),
    QColor::fromRgbF(0.70f, 0.21f, 0.34f), QColor::fromRgbF(0.08f, 0.46f, 0.32f),
    QColor::fromRgbF(0.40f, 0.30f, 0.69f)};

// FNV-1a over the UTF-8 bytes: the same name gets the same colour everywhere.
quint32 stableHash(const QString& text) {
    quint32 hash = 2166136261u;
    for (char c : text.toUtf8()) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

// Where text cut at limit ends, widened so that no character is split.
qsizetype wholeCharacterEnd(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    if (graphemes.isAtBoundary()) return limit;
    const qsizetype next = graphemes.toNextBoundary();
    return next > 0 ? next : limit;
}

// Trailing white space, the line break that ends a line included.
QString withoutTrailingSpace(QString text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace

StripGeometry ShelfGeometry(int panelHeight) {
    StripGeometry g;
    g.stripHeight = std::max(panelHeight - 58, 108);
    g.compact = g.stripHeight < 150;
    g.cardWidth = g.compact ? 184 : 248;
    g.cardHeight = g.stripHeight - 27;
    g.headerHeight = g.compact ? 46 : 51;
    g.bodyHeight = g.cardHeight - g.headerHeight;
    return g;
}

int StripGeometry::pitch() const {
    return cardWidth + CardGap;
}

qint64 StripGeometry::stripWidth(qsizetype cards, int viewportWidth) const {
    return std::max(qint64(pitch()) * cards + 22, qint64(viewportWidth));
}

QRect StripGeometry::cardFrame(qsizetype index) const {
    // 20 above the strip's bottom, 7 below its top.
    return {StripInset + int(index) * pitch(), 7, cardWidth, cardHeight};
}

std::pair<qsizetype, qsizetype> StripGeometry::cardsBetween(int left, int right,
                                                            qsizetype cards) const {
    const int pitch = this->pitch();
    const qsizetype first =
        std::clamp<qsizetype>((left - StripInset - cardWidth) / pitch, 0, cards);
    const qsizetype last = std::clamp<qsizetype>((right - StripInset) / pitch + 1, 0, cards);
    return {first, std::max(first, last)};
}

int ClampedShelfHeight(double stored) {
    if (!(stored > 0)) return 175;
    return int(std::clamp(stored, 175.0, 450.0));
}

QColor Blend(const QColor& from, const QColor& toward, double fraction) {
    const auto mix = [fraction](float a, float b) { return float(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(from.redF(), toward.redF()), mix(from.greenF(), toward.greenF()),
                            mix(from.blueF(), toward.blueF()), mix(from.alphaF(), toward.alphaF()));
}

QColor HeaderColor(const Clip& clip) {
    const QString app = clip->app().value_or(QString());
    if (app == u"Notes") return Palette[1];
    if (app == u"Photos") return Palette[2];
    if (app == u"Messages") return Palette[3];
    if (clip->type() == ClipType::Link) return Palette[0];
    return Palette[app.isEmpty() ? 0 : stableHash(app) % 5];
}

PreviewText CutPreviewText(const QString& text) {
    if (text.size() <= PreviewLimit) return {text, false};
    return {text.left(wholeCharacterEnd(text, PreviewLimit)), true};
}

WrappedText WrapCardText(QTextLayout& layout, const QString& text, const QFont& font, qreal width,
                         qreal maxHeight) {
    // Line breaks as the painter's own text drawing takes them; tabs and
    // carriage returns are spaces.
    QString shown = text;
    for (QChar& c : shown) {
        if (c == u'\n')
            c = QChar::LineSeparator;
        else if (c == u'\r' || c == u'\t')
            c = u' ';
    }
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    while (y < maxHeight) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    bool left = false;
    if (const int lines = layout.lineCount(); lines > 0) {
        const QTextLine last = layout.lineAt(lines - 1);
        left = last.textStart() + last.textLength() < shown.size();
    }
    return {y, left || y > maxHeight};
}

QFont CardFont(int pixelSize, int weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

std::pair<int, bool> LayOutCardText(QTextLayout& layout, const QString& text, int width,
                                    int bodyHeight) {
    const int maximum = std::max(bodyHeight - 21, 14);
    const WrappedText wrapped = WrapCardText(layout, text, CardFont(14), width, maximum);
    return {std::min(maximum, int(std::ceil(wrapped.height))), wrapped.cut};
}

std::pair<int, bool> CardTextHeight(const QString& text, int width, int bodyHeight) {
    QTextLayout layout;
    return LayOutCardText(layout, text, width, bodyHeight);
}

QString CardDetail(const QString& app, const QString& when, int cardWidth) {
    const QFontMetrics metrics(CardFont(11));
    const int room = cardWidth - 71;
    const QString tail = QStringLiteral(" · ") + when;
    const int appRoom = room - metrics.horizontalAdvance(tail);
    const QString shown = metrics.elidedText(app, Qt::ElideRight, std::max(appRoom, 0));
    // Three letters and "…" at the least say something; fewer do not, and
    // the app's icon beside the line says which it is.
    if (shown == app || shown.size() >= 4) return shown + tail;
    return metrics.elidedText(when, Qt::ElideRight, room);
}

QString CardToolTip(const QString& shortcut, const QString& text, const QFont& font) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return shortcut;
    const QString whole = shortcut + QStringLiteral(" · ") + trimmed;
    const qsizetype end = wholeCharacterEnd(whole, ToolTipLimit);
    QTextLayout layout;
    WrapCardText(layout, whole.left(end), font, ToolTipWidth, std::numeric_limits<qreal>::max());
    const QString laid = layout.text();
    const int count = std::min(layout.lineCount(), ToolTipLines);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.append(withoutTrailingSpace(laid.mid(line.textStart(), line.textLength())));
    }
    if (end < whole.size() || layout.lineCount() > ToolTipLines) {
        // The last line shown ends in "…", within the width.
        const QString rest =
            laid.mid(layout.lineAt(count - 1).textStart()).section(QChar::LineSeparator, 0, 0);
        lines.last() = QFontMetricsF(font).elidedText(withoutTrailingSpace(rest) + u'…',
                                                      Qt::ElideRight, ToolTipWidth);
    }
    const QString tip = lines.join(u'\n');
    // A tool tip that looks like markup is shown as markup: a copied tag
    // stays text, and the lines stay as they were broken here.
    if (Qt::mightBeRichText(tip))
        return QStringLiteral("<p style=\"white-space:pre\">") + tip.toHtmlEscaped() +
               QStringLiteral("</p>");
    return tip;
}

QString RelativeTimePhrase(double date, double now) {
    const double delta = date - now; // negative: in the past
    const double magnitude = std::fabs(delta);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = delta;
    if (magnitude >= 365 * 86400.0) {
        unit = UDAT_REL_UNIT_YEAR;
        amount = delta / (365 * 86400.0);
    } else if (magnitude >= 30 * 86400.0) {
        unit = UDAT_REL_UNIT_MONTH;
        amount = delta / (30 * 86400.0);
    } else if (magnitude >= 7 * 86400.0) {
        unit = UDAT_REL_UNIT_WEEK;
        amount = delta / (7 * 86400.0);
    } else if (magnitude >= 86400.0) {
        unit = UDAT_REL_UNIT_DAY;
        amount = delta / 86400.0;
    } else if (magnitude >= 3600.0) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = delta / 3600.0;
    } else if (magnitude >= 60.0) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = delta / 60.0;
    }
    amount = std::trunc(amount);

    // One formatter per thread and language: making one loads locale data.
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    thread_local QString formatterLocale;
    const QString locale = DisplayLocale().name();
    UErrorCode status = U_ZERO_ERROR;
    if (!formatter || formatterLocale != locale) {
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale(locale.toUtf8().constData()), nullptr, UDAT_STYLE_LONG,
            UDISPCTX_CAPITALIZATION_NONE, status);
        formatterLocale = locale;
        if (U_FAILURE(status)) {
            formatter.reset();
            return {};
        }
    }
    icu::UnicodeString phrase;
    formatter->formatNumeric(amount == 0 ? (delta < 0 ? -0.0 : 0.0) : amount, unit, phrase, status);
    if (U_FAILURE(status)) return {};
    return QString(reinterpret_cast<const QChar*>(phrase.getBuffer()), phrase.length());
}
