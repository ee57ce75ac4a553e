#pragma once
// Turning clip records back into clipboard items, for pasting and dragging.

#include "history/base64_text.h"
#include "platform/platform.h"

#include <QVariantList>

// One item per item dictionary of each clip, in order, all items of the first
// clip first. A value that is not strict Base64 drops only that type; an item
// left without types is dropped. An item with RTF but no HTML gets HTML made
// from the RTF.
QList<platform::PasteboardItem> PasteboardItemsForClips(const QVariantList& clips);
