#include "shelf/card_layout.h"

#include "shelf/filters.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {

constexpr int CardGap = 14;
constexpr int StripInset = 16;
constexpr qsizetype PreviewLimit = 2048;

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
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(PreviewLimit);
    qsizetype end = PreviewLimit;
    if (!graphemes.isAtBoundary()) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next > 0) end = next;
    }
    return {text.left(end), true};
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
