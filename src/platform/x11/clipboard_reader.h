#pragma once
// Reads another program's clipboard on an X connection of its own, meant for
// a thread other than the UI's: an owner that is slow, silent, offers tens of
// thousands of targets or streams without end can hold up only this reader.

#include "platform/desktop/clipboard_contents.h"

#include <QStringList>

#include <functional>
#include <optional>

// One copy on the clipboard: the window that took the clipboard and the X
// time it took it at, XCB_CURRENT_TIME when the X server did not say. Every
// request for the copy carries that time, which an owner that follows ICCCM
// refuses once it took the clipboard later: a newer copy never answers for
// this one.
struct X11ClipboardCopy {
    quint32 owner = 0;
    quint32 since = 0;
};

// The MIME types of interest that the copy offers, asking its owner nothing
// else; ownerGaveUp when it did not answer in time, ownerChanged when another
// window took the clipboard meanwhile. Blocks; stops early once stillWanted()
// turns false.
ClipboardContents ReadX11ClipboardTargets(const X11ClipboardCopy& copy,
                                          const std::function<bool()>& stillWanted);

// Every format Tavo keeps of those the copy offers, in the order it keeps
// them: per type the first MIME type that gives bytes, each whole or not at
// all. Past ClipboardReadLimit in all, tooLarge, and nothing is kept. Each is
// asked only while the copy's owner still holds the clipboard; once another
// window took it, nothing more is asked and nothing is kept (ownerChanged).
// Blocks; stops early once stillWanted() turns false.
ClipboardContents ReadX11ClipboardFormats(const X11ClipboardCopy& copy, const QStringList& offered,
                                          const std::function<bool()>& stillWanted);
