#include "history/rich_text.h"

#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>

namespace {

// CSS's measure: 96 pixels to the inch, 72 points.
constexpr qreal PointsPerPixel = 0.75;
// How far the plain text indents a list nested in another, per level.
constexpr int PlainIndent = 4;

bool isNumbered(QTextListFormat::Style style) {
    switch (style) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

qreal pointsOf(const QFont& font) {
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * PointsPerPixel;
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped().replace(QChar(QChar::LineSeparator), QStringLiteral("<br>"));
}

// The CSS of what a piece of text sets apart from the document: colours, and
// a size or family other than the default one.
QString fragmentStyle(const QTextCharFormat& format, const QFont& documentFont) {
    QStringList style;
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        style.append(u"color:" + format.foreground().color().name());
    if (format.hasProperty(QTextFormat::BackgroundBrush) &&
        format.background().style() != Qt::NoBrush)
        style.append(u"background-color:" + format.background().color().name());
    if (const auto points = FontPointsOf(format);
        points && !qFuzzyCompare(*points, pointsOf(documentFont)))
        style.append(format.hasProperty(QTextFormat::FontPointSize)
                         ? u"font-size:" + QString::number(*points) + u"pt"
                         : u"font-size:" +
                               QString::number(format.intProperty(QTextFormat::FontPixelSize)) +
                               u"px");
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && families.first() != documentFont.family()) {
        QStringList quoted;
        for (QString family : families)
            quoted.append(u'\'' + family.remove(u'\'').remove(u'\\') + u'\'');
        style.append(u"font-family:" + quoted.join(u','));
    }
    return style.join(u';');
}

void writeFragment(QString& out, const QTextFragment& fragment, const QFont& documentFont) {
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) return; // a picture whose bytes the document does not hold
    QString open, close;
    if (const QString style = fragmentStyle(format, documentFont); !style.isEmpty()) {
        open += u"<span style=\"" + style.toHtmlEscaped() + u"\">";
        close = QStringLiteral("</span>");
    }
    auto tag = [&](bool on, const QString& name) {
        if (!on) return;
        open += u'<' + name + u'>';
        close.prepend(u"</" + name + u'>');
    };
    tag(format.fontWeight() >= QFont::Bold, QStringLiteral("b"));
    tag(format.fontItalic(), QStringLiteral("i"));
    tag(format.fontUnderline(), QStringLiteral("u"));
    tag(format.fontStrikeOut(), QStringLiteral("s"));
    out += open + escaped(fragment.text()) + close;
}

// The paragraph's text, each run of text linking to one address in one <a>.
void writeBlockText(QString& out, const QTextBlock& block, const QFont& documentFont) {
    QString link;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (const QString next = LinkOf(it.fragment().charFormat()); next != link) {
            if (!link.isEmpty()) out += u"</a>";
            link = next;
            if (!link.isEmpty()) out += u"<a href=\"" + link.toHtmlEscaped() + u"\">";
        }
        writeFragment(out, it.fragment(), documentFont);
    }
    if (!link.isEmpty()) out += u"</a>";
    if (block.length() <= 1) out += u"<br>"; // an empty paragraph keeps its line
}

QString listOpening(const QTextList& list, const QTextBlock& first) {
    const QTextListFormat::Style style = list.format().style();
    if (!isNumbered(style)) {
        if (style == QTextListFormat::ListCircle)
            return QStringLiteral("<ul style=\"list-style-type:circle\">");
        if (style == QTextListFormat::ListSquare)
            return QStringLiteral("<ul style=\"list-style-type:square\">");
        return QStringLiteral("<ul>");
    }
    QString opening = QStringLiteral("<ol");
    // A list taken up again after a paragraph of its own goes on counting.
    if (const int start = list.itemNumber(first) + 1; start != 1)
        opening += u" start=\"" + QString::number(start) + u'"';
    if (style == QTextListFormat::ListLowerAlpha)
        opening += u" style=\"list-style-type:lower-alpha\"";
    else if (style == QTextListFormat::ListUpperAlpha)
        opening += u" style=\"list-style-type:upper-alpha\"";
    else if (style == QTextListFormat::ListLowerRoman)
        opening += u" style=\"list-style-type:lower-roman\"";
    else if (style == QTextListFormat::ListUpperRoman)
        opening += u" style=\"list-style-type:upper-roman\"";
    return opening + u'>';
}

QString listClosing(const QTextList& list) {
    return isNumbered(list.format().style()) ? QStringLiteral("</li></ol>")
                                             : QStringLiteral("</li></ul>");
}

} // namespace

QString ListMarker(const QTextBlock& block) {
    const QTextList* list = block.textList();
    if (!list) return QString();
    switch (list->format().style()) {
    case QTextListFormat::ListCircle:
        return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare:
        return QStringLiteral("\u25AA");
    default:
        // Qt's own numbering, with the list's prefix and suffix; it has none for bullets.
        return isNumbered(list->format().style()) ? list->itemText(block)
                                                  : QStringLiteral("\u2022");
    }
}

std::optional<qreal> FontPointsOf(const QTextCharFormat& format) {
    qreal points = 0;
    if (format.hasProperty(QTextFormat::FontPointSize))
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize))
        points = format.intProperty(QTextFormat::FontPixelSize) * PointsPerPixel;
    if (!(points > 0)) return std::nullopt;
    return points;
}

QString LinkOf(const QTextCharFormat& format) {
    return format.isAnchor() ? format.anchorHref() : QString();
}

QByteArray WriteHtml(const QTextDocument& document) {
    const QFont documentFont = document.defaultFont();
    QString out = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    // The lists open around the paragraph being written, innermost last; each
    // has an item open. Nothing but text is written inside a paragraph, whose
    // spaces and tabs are kept: a line break there would show.
    struct OpenList {
        const QTextList* list;
        int indent;
    };
    QList<OpenList> open;
    auto closeList = [&] { out += listClosing(*open.takeLast().list); };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextList* list = block.textList();
        if (!list) {
            while (!open.isEmpty())
                closeList();
            const QTextBlockFormat format = block.blockFormat();
            out += u"\n<p style=\"margin-top:" + QString::number(format.topMargin()) +
                   u"px;margin-bottom:" + QString::number(format.bottomMargin()) +
                   u"px;white-space:pre-wrap\">";
            writeBlockText(out, block, documentFont);
            out += u"</p>";
            continue;
        }
        // A list at a lesser or the same indent ends the ones nested deeper.
        const int indent = list->format().indent();
        while (!open.isEmpty() && (open.last().indent > indent ||
                                   (open.last().indent == indent && open.last().list != list)))
            closeList();
        if (!open.isEmpty() && open.last().list == list) {
            out += u"</li>";
        } else {
            if (open.isEmpty()) out += u'\n';
            out += listOpening(*list, block);
            open.append({list, indent});
        }
        out += u"<li style=\"white-space:pre-wrap\">";
        writeBlockText(out, block, documentFont);
    }
    while (!open.isEmpty())
        closeList();
    // Nothing after the last paragraph: Qt reads a line break there as a space at its end.
    out += u"</body></html>";
    return out.toUtf8();
}

QString WritePlainText(const QTextDocument& document) {
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The characters QTextDocument::toPlainText turns to plain ones.
        QString line = block.text()
                           .replace(QChar(QChar::LineSeparator), u'\n')
                           .replace(QChar(QChar::Nbsp), u' ');
        if (const QTextList* list = block.textList())
            line = QString(PlainIndent * std::max(0, list->format().indent() - 1), u' ') +
                   ListMarker(block) + u' ' + line;
        lines.append(line);
    }
    return lines.join(u'\n');
}
