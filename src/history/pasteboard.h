#pragma once
// Turning clips back into clipboard items, for pasting and dragging.

#include "history/clip.h"
#include "platform/platform.h"

// One clipboard item per item of each clip, in order, all items of the
// first clip first; an item without formats is left out. An item with RTF
// but no HTML gets HTML made from the RTF.
QList<platform::PasteboardItem> PasteboardItemsForClips(const ClipList& clips);
// The same for the items of one clip.
QList<platform::PasteboardItem> PasteboardItemsFor(const QList<ClipItem>& items);
