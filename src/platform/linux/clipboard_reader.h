#pragma once
// Reads another program's clipboard on an X connection of its own, meant for
// a thread other than the UI's: an owner that is slow, silent, offers tens of
// thousands of targets or streams without end can hold up only this reader.

#include "platform/linux/clipboard_contents.h"

#include <QStringList>

#include <functional>
#include <optional>

// The MIME types of interest that the clipboard's owner (the window owner)
// offers, asking it nothing else; ownerGaveUp when it did not answer in time.
// Blocks; stops early once stillWanted() turns false.
ClipboardContents ReadX11ClipboardTargets(quint32 owner, const std::function<bool()>& stillWanted);

// Every format Tavo keeps of those offered, in the order it keeps them: per
// type the first MIME type that gives bytes, each whole or not at all. Past
// ClipboardReadLimit in all, tooLarge, and nothing is kept. Blocks; stops
// early once stillWanted() turns false.
ClipboardContents ReadX11ClipboardFormats(quint32 owner, const QStringList& offered,
                                          const std::function<bool()>& stillWanted);
