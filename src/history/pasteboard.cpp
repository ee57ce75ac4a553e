#include "history/pasteboard.h"

#include "history/record.h"
#include "history/rtf.h"
#include "platform/pasteboard_types.h"

#include <QTextDocument>

QList<platform::PasteboardItem> PasteboardItemsForClips(const QVariantList& clips) {
    QList<platform::PasteboardItem> items;
    for (const QVariant& clipValue : clips) {
        const QVariantMap clip = AsMap(clipValue).value_or(QVariantMap());
        for (const QVariant& itemValue : ArrayValue(clip, Key::Items).value_or(QVariantList())) {
            const QVariantMap dictionary = AsMap(itemValue).value_or(QVariantMap());
            platform::PasteboardItem item;
            for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
                if (auto data = DecodeBase64(it.value())) item.insert(it.key(), *data);
            // Most Linux apps take rich text as HTML: styles that came as RTF
            // alone are offered as HTML too.
            if (item.contains(PasteboardType::Rtf) && !item.contains(PasteboardType::Html))
                if (const auto document = ReadRtf(item.value(PasteboardType::Rtf)))
                    item.insert(PasteboardType::Html, document->toHtml().toUtf8());
            if (!item.isEmpty()) items.append(item);
        }
    }
    return items;
}
