#pragma once
// A text document in the forms other programs take rich text in: HTML and
// plain text, each as the document shows it, lists and links included.

#include <QByteArray>
#include <QString>

#include <optional>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;

// What the editor draws before a list item: "•", "◦" or "▪" for bullets, the
// number with its prefix and suffix ("1.", "iv)") for numbers; empty outside a list.
QString ListMarker(const QTextBlock& block);

// The size, in points, that a piece of text sets for itself; none when it
// takes the document's.
std::optional<qreal> FontPointsOf(const QTextCharFormat& format);

// The web address a piece of text links to; empty when it is no link.
QString LinkOf(const QTextCharFormat& format);

// UTF-8 HTML with the document's paragraphs, lists (<ul>, <ol>, <li>, nested by
// indent), links (<a href>), bold, italic, underline, strikethrough, colours,
// and a font size or family only on text that sets one other than the
// document's default, so that the rest takes the size of wherever it is pasted.
QByteArray WriteHtml(const QTextDocument& document);

// The document's text with each list item's marker before it ("• ", "1. "),
// nested items indented, as the editor shows them.
QString WritePlainText(const QTextDocument& document);
