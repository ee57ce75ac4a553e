#include "history/rtf.h"

#include "history/rich_text.h"
#include "history/rtf_lists.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>

namespace {

// Text with RTF's special characters escaped and everything outside ASCII as \uN?.
void writeText(QByteArray& out, const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u == 0x00A0) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (u == '\n' || u == QChar::ParagraphSeparator) {
            out += "\\par\n";
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
}

// A count or a position in a list level's text, as the byte RTF writes it in.
QByteArray hexByte(qsizetype value) {
    return "\\'" + QByteArray::number(int(value), 16).rightJustified(2, '0');
}

QByteArray indentation(int indent) {
    const QByteArray left = QByteArray::number(RtfListIndent * std::max(1, indent));
    return "\\fi-" + QByteArray::number(RtfListIndent / 2) + "\\li" + left + "\\lin" + left;
}

int numberFormatOf(QTextListFormat::Style style) {
    for (const RtfNumbering& numbering : RtfNumberings)
        if (numbering.style == style) return numbering.numberFormat;
    return RtfBullets;
}

// One single-level list for each list of the document, and the overrides that
// its paragraphs name them by (\lsN, N counting from 1), as word processors
// read lists; the \listtext before each item is for those that do not.
void writeListTables(QByteArray& out, const QList<const QTextList*>& lists) {
    out += "{\\*\\listtable";
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QTextList& list = *lists.at(i);
        const QTextListFormat format = list.format();
        const QByteArray id = QByteArray::number(i + 1);
        const QByteArray numberFormat = QByteArray::number(numberFormatOf(format.style()));
        out += "{\\list\\listtemplateid" + id + "{\\listlevel\\levelnfc" + numberFormat +
               "\\levelnfcn" + numberFormat +
               "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0"
               "{\\leveltext";
        if (numberFormatOf(format.style()) == RtfBullets) {
            // The length, then the glyph.
            out += hexByte(1);
            writeText(out, ListMarker(list.item(0)));
            out += ";}{\\levelnumbers;}";
        } else {
            // The length, then the prefix, the number's place (level 0) and the suffix.
            const QString prefix = RtfNumberAffix(format.numberPrefix());
            // Qt draws a full stop after the number unless told otherwise.
            const QString suffix = RtfNumberAffix(format.hasProperty(QTextFormat::ListNumberSuffix)
                                                      ? format.numberSuffix()
                                                      : QStringLiteral("."));
            out += hexByte(prefix.size() + 1 + suffix.size());
            writeText(out, prefix);
            out += hexByte(0);
            writeText(out, suffix);
            out += ";}{\\levelnumbers" + hexByte(prefix.size() + 1) + ";}";
        }
        out += indentation(format.indent()) + "}\\listid" + id + '}';
    }
    out += "}\n{\\*\\listoverridetable";
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QByteArray id = QByteArray::number(i + 1);
        out += "{\\listoverride\\listid" + id + "\\listoverridecount0\\ls" + id + '}';
    }
    out += '}';
}

void writeFragment(QByteArray& out, const QTextFragment& fragment, const QList<QColor>& colors) {
    const QTextCharFormat format = fragment.charFormat();
    out += "{\\plain";
    if (format.fontWeight() >= QFont::Bold) out += "\\b";
    if (format.fontItalic()) out += "\\i";
    if (format.fontUnderline()) out += "\\ul";
    if (format.fontStrikeOut()) out += "\\strike";
    if (const auto points = FontPointsOf(format))
        out += "\\fs" + QByteArray::number(qRound(*points * 2));
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        out += "\\cf" + QByteArray::number(colors.indexOf(format.foreground().color()) + 1);
    out += ' ';
    writeText(out, fragment.text());
    out += '}';
}

// A paragraph's text, each run of text linking to one address in one field.
void writeBlockText(QByteArray& out, const QTextBlock& block, const QList<QColor>& colors) {
    QString link;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (const QString next = LinkOf(it.fragment().charFormat()); next != link) {
            if (!link.isEmpty()) out += "}}";
            link = next;
            if (!link.isEmpty()) {
                // A quote would end the address early.
                out += "{\\field{\\*\\fldinst{HYPERLINK \"";
                writeText(out, QString(link).replace(u'"', QStringLiteral("%22")));
                out += "\"}}{\\fldrslt";
            }
        }
        writeFragment(out, it.fragment(), colors);
    }
    if (!link.isEmpty()) out += "}}";
}

} // namespace

QByteArray WriteRtf(const QTextDocument& document) {
    // The colours in use make the colour table; entry 0 is the default.
    QList<QColor> colors;
    // The lists in the order their first items come, and each one's number (\lsN).
    QList<const QTextList*> lists;
    QHash<const QTextList*, qsizetype> listNumbers;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (const QTextList* list = block.textList(); list && !listNumbers.contains(list)) {
            lists.append(list);
            listNumbers.insert(list, lists.size());
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush) &&
                !colors.contains(format.foreground().color()))
                colors.append(format.foreground().color());
        }
    }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fnil ";
    writeText(out, document.defaultFont().family().remove(u';'));
    out += ";}}";
    if (!colors.isEmpty()) {
        out += "{\\colortbl;";
        for (const QColor& color : colors)
            out += "\\red" + QByteArray::number(color.red()) + "\\green" +
                   QByteArray::number(color.green()) + "\\blue" + QByteArray::number(color.blue()) +
                   ';';
        out += '}';
    }
    if (!lists.isEmpty()) {
        out += '\n';
        writeListTables(out, lists);
    }
    out += '\n';
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) out += "\\par\n";
        out += "\\pard";
        if (const QTextList* list = block.textList()) {
            out += "\\ls" + QByteArray::number(listNumbers.value(list)) + "\\ilvl0" +
                   indentation(list->format().indent()) + "{\\listtext\\plain ";
            writeText(out, ListMarker(block));
            out += "\\tab}";
        }
        writeBlockText(out, block, colors);
    }
    out += "}\n";
    return out;
}
