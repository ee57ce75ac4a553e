#include "platform/desktop/clipboard_contents.h"

#include "platform/desktop/mime_mapping.h"
#include "platform/pasteboard_types.h"

#include <QString>

QList<QStringList> MimeTypesInReadOrder(const QStringList& offered) {
    QList<QStringList> order;
    for (const QString& type : PasteboardType::Kept)
        if (const QStringList names = MimeTypesToRead(type, offered); !names.isEmpty())
            order.append(names);
    QStringList urls;
    for (const QString& name : {Mime::UriList, Mime::GnomeCopiedFiles})
        if (offered.contains(name)) urls.append(name);
    if (!urls.isEmpty()) order.append(urls);
    return order;
}

ClipboardContents ReadClipboardFormats(const QStringList& offered, const FormatFetch& fetch) {
    ClipboardContents contents;
    contents.offered = offered;
    qsizetype total = 0;
    bool gaveUp = false, tooLarge = false;
    for (const QStringList& names : MimeTypesInReadOrder(offered)) {
        for (const QString& mime : names) {
            FormatAnswer answer = fetch(mime, ClipboardReadLimit - total);
            gaveUp = answer.gaveUp;
            tooLarge = answer.tooLarge;
            if (gaveUp || tooLarge) break;
            std::optional<QByteArray>& bytes = answer.bytes;
            // UTF-16 made UTF-8 can grow: the limit is on what is kept.
            if (bytes && mime == u"text/html") bytes = HtmlAsUtf8(*bytes);
            if (bytes && bytes->isEmpty()) bytes.reset();
            contents.reads.insert(mime, bytes);
            if (!bytes) continue;
            total += bytes->size();
            tooLarge = total > ClipboardReadLimit;
            break;
        }
        if (gaveUp || tooLarge) break;
    }
    contents.ownerGaveUp = gaveUp;
    // A copy is kept whole or not at all: a cut picture or page is broken.
    if (tooLarge) {
        contents.tooLarge = true;
        contents.reads.clear();
    }
    return contents;
}

QByteArray HtmlAsUtf8(const QByteArray& bytes) {
    if (bytes.size() < 2) return bytes;
    const auto first = uchar(bytes[0]), second = uchar(bytes[1]);
    const bool littleMark = first == 0xff && second == 0xfe,
               bigMark = first == 0xfe && second == 0xff;
    // Without a mark, ASCII markup in UTF-16 shows as a zero byte beside each character.
    const bool little = littleMark || (first != 0 && second == 0);
    const bool big = bigMark || (first == 0 && second != 0);
    if (!little && !big) return bytes;
    const qsizetype start = littleMark || bigMark ? 2 : 0;
    QString text;
    text.reserve((bytes.size() - start) / 2);
    for (qsizetype i = start; i + 1 < bytes.size(); i += 2) {
        const auto a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
        text.append(QChar(little ? char16_t(a | b << 8) : char16_t(a << 8 | b)));
    }
    return text.toUtf8();
}
