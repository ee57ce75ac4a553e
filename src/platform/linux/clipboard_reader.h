#pragma once
// Reads another program's clipboard on an X connection of its own, meant for
// a thread other than the UI's: an owner that is slow, silent, offers tens of
// thousands of targets or streams without end can hold up only this reader.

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
};

// The most read of one format; a longer one comes back cut to this length,
// more than any copy Tavo keeps.
inline constexpr qsizetype ClipboardReadLimit = 8 * 1024 * 1024;

// The clipboard's offered types and every format Tavo keeps, in the order it
// keeps them, each within its time and ClipboardReadLimit, all of them within
// ClipboardReadLimit. Blocks; stops early once stillWanted() turns false.
ClipboardContents ReadX11Clipboard(const std::function<bool()>& stillWanted);

// Text from an owner that sends HTML as UTF-16 (with or without a byte-order
// mark), as UTF-8; other bytes unchanged.
QByteArray HtmlAsUtf8(const QByteArray& bytes);
