#include "history/pasteboard.h"

#include "history/rich_text.h"
#include "history/rtf.h"
#include "platform/pasteboard_types.h"

#include <QTextDocument>

QList<platform::PasteboardItem> PasteboardItemsFor(const QList<ClipItem>& clipItems) {
    QList<platform::PasteboardItem> items;
    for (const ClipItem& clipItem : clipItems) {
        platform::PasteboardItem item;
        for (const ClipFormat& format : clipItem.formats)
            item.insert(format.type, format.data);
        // Most Linux apps take rich text as HTML: styles that came as RTF
        // alone are offered as HTML too.
        if (item.contains(PasteboardType::Rtf) && !item.contains(PasteboardType::Html))
            if (const auto document = ReadRtf(item.value(PasteboardType::Rtf)))
                item.insert(PasteboardType::Html, WriteHtml(*document));
        if (!item.isEmpty()) items.append(item);
    }
    return items;
}

QList<platform::PasteboardItem> PasteboardItemsForClips(const ClipList& clips) {
    QList<platform::PasteboardItem> items;
    for (const Clip& clip : clips)
        if (clip->items) items += PasteboardItemsFor(*clip->items);
    return items;
}
