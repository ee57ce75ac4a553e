#pragma once
// What is read of another program's copy, and the order and limits it is
// read in, whatever carries the bytes: X11 selection requests or Wayland
// pipes. Only the fetching of one format differs between the two.

#include "platform/platform.h"

#include <QByteArray>
#include <QHash>
#include <QList>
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

// How long an owner may take to answer one request, and to send each part of a long answer.
inline constexpr int AnswerTimeoutMs = 3000;

// What fetching one format gave: its bytes, nullopt when the owner has none;
// gaveUp when it did not answer in time (or the read is no longer wanted),
// tooLarge when it holds more than it was allowed.
struct FormatAnswer {
    std::optional<QByteArray> bytes;
    bool gaveUp = false;
    bool tooLarge = false;
};
// Fetches one offered MIME type, at most limit bytes of it.
using FormatFetch = std::function<FormatAnswer(const QString& mime, qsizetype limit)>;

// The MIME types that may be read of a copy offering these, grouped by what
// they carry, in the order they are read: per group the first that gives
// bytes counts, as its other names carry the same. The files and links come
// from a URI list, last.
QList<QStringList> MimeTypesInReadOrder(const QStringList& offered);

// Every format Tavo keeps of those offered, through fetch, in the order of
// MimeTypesInReadOrder, each whole or not at all. Past ClipboardReadLimit in
// all, tooLarge, and nothing is kept; at the first fetch that gives up,
// nothing more is asked.
ClipboardContents ReadClipboardFormats(const QStringList& offered, const FormatFetch& fetch);

// Text from an owner that sends HTML as UTF-16 (with or without a byte-order
// mark), as UTF-8; other bytes unchanged.
QByteArray HtmlAsUtf8(const QByteArray& bytes);
