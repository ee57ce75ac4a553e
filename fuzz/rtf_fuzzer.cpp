// libFuzzer entry for the RTF reader: any bytes give a document or nothing,
// without a crash, a hang or undefined behaviour; what reads back is written
// and read again, with the same text, list items and links.

#include "history/rich_text.h"
#include "history/rtf.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <cstdint>
#include <cstdlib>

namespace {

// Each paragraph's list marker and indent, and its text in runs by the address they link to.
QString listsAndLinks(const QTextDocument& document) {
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextList* list = block.textList();
        out += ListMarker(block) + u'/' + QString::number(list ? list->format().indent() : 0);
        QString link;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString next = LinkOf(it.fragment().charFormat());
            if (it == block.begin() || next != link) out += u'[' + next + u']';
            link = next;
            out += it.fragment().text();
        }
        out += u'\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv); // fonts need the application
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto document = ReadRtf(bytes)) {
        const auto again = ReadRtf(WriteRtf(*document));
        if (!again || again->toPlainText() != document->toPlainText() ||
            listsAndLinks(*again) != listsAndLinks(*document))
            std::abort();
    }
    return 0;
}
