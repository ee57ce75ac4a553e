#pragma once
// Rich Text Format as clipboards carry it: reading it into a text document
// and writing one back. What is kept: bold, italic, underline,
// strikethrough, the font size and the text colour; bulleted and numbered
// lists, nested ones too; links (HYPERLINK fields).

#include <QByteArray>

#include <memory>

class QTextDocument;

// The document an RTF text describes; nullptr when it is no RTF or cannot be read.
std::unique_ptr<QTextDocument> ReadRtf(const QByteArray& rtf);

// RTF that ReadRtf reads back as the same text with the same styles, lists
// and links. Word processors read the lists from its list table, programs
// that know none see each item's marker. Every character outside ASCII is
// written as its UTF-16 units.
QByteArray WriteRtf(const QTextDocument& document);
