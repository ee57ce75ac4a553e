#pragma once
// A list item's marker as Qt draws it, for tests that describe a document.

#include <QTextBlock>
#include <QTextList>

// "• ", "◦ ", "▪ " or the number ("2. "), indented four spaces for each level
// it is nested; empty outside a list.
inline QString ListMarkerShown(const QTextBlock& block) {
    const QTextList* list = block.textList();
    if (!list) return QString();
    const QString indent(4 * (list->format().indent() - 1), u' ');
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
        return indent + u"• ";
    case QTextListFormat::ListCircle:
        return indent + u"◦ ";
    case QTextListFormat::ListSquare:
        return indent + u"▪ ";
    default:
        return indent + list->itemText(block) + u' ';
    }
}
