#pragma once
// Rich Text Format as clipboards carry it: reading it into a text document
// and writing one back. The styles kept are bold, italic, underline,
// strikethrough, the font size and the text colour.

#include <QByteArray>

#include <memory>

class QTextDocument;

// The document an RTF text describes; nullptr when it is no RTF or cannot be read.
std::unique_ptr<QTextDocument> ReadRtf(const QByteArray& rtf);

// RTF that ReadRtf reads back as the same text with the same styles. Every
// character outside ASCII is written as its UTF-16 units.
QByteArray WriteRtf(const QTextDocument& document);
