#pragma once
// Reads another program's clipboard on an X connection of its own, meant for
// a thread other than the UI's: an owner that is slow, silent, offers tens of
// thousands of targets or streams without end can hold up only this reader.

#include "platform/platform.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

// What was learnt of one copy: the MIME types Tavo reads that it offers, and
// what reading them gave.
struct ClipboardContents {
    QStringList offered;
    QHash<QString, std::optional<QByteArray>> reads;
    bool ownerGaveUp = false; // it did not answer in time: nothing more was asked
    bool tooLarge = false;    // its formats come to more than the limit: none is kept
    // Another owner took the clipboard while it was read: what was read may
    // be the next copy's, and is not kept for this one.
    bool ownerChanged = false;
};

// The most read of one copy, all its formats together: what a copy may hold
// to be recorded.
inline constexpr qsizetype ClipboardReadLimit = platform::CopySizeLimit;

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

// Text from an owner that sends HTML as UTF-16 (with or without a byte-order
// mark), as UTF-8; other bytes unchanged.
QByteArray HtmlAsUtf8(const QByteArray& bytes);
