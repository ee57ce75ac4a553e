#include "history/rtf.h"

#include <QColor>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>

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

} // namespace

QByteArray WriteRtf(const QTextDocument& document) {
    // The colours in use make the colour table; entry 0 is the default.
    QList<QColor> colors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush) &&
                !colors.contains(format.foreground().color()))
                colors.append(format.foreground().color());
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
    out += '\n';
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) out += "\\par\n";
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            out += "{\\plain";
            if (format.fontWeight() >= QFont::Bold) out += "\\b";
            if (format.fontItalic()) out += "\\i";
            if (format.fontUnderline()) out += "\\ul";
            if (format.fontStrikeOut()) out += "\\strike";
            if (format.fontPointSize() > 0)
                out += "\\fs" + QByteArray::number(qRound(format.fontPointSize() * 2));
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                out += "\\cf" + QByteArray::number(colors.indexOf(format.foreground().color()) + 1);
            out += ' ';
            writeText(out, fragment.text());
            out += '}';
        }
    }
    out += "}\n";
    return out;
}
