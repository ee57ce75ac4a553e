#pragma once
// How record type identifiers map to X11 clipboard MIME types.

#include "platform/platform.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace Mime {
inline const QString UriList = QStringLiteral("text/uri-list");
inline const QString GnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
inline const QString PasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
} // namespace Mime

// The MIME types read for a type identifier, first present wins. URL types are
// read through the URI list instead and answer empty here.
QStringList MimeTypesToRead(const QString& type, const QStringList& offered);

// Every MIME type Tavo ever reads or looks for in a copy; others are never asked about.
QStringList MimeTypesOfInterest();

// The marker types (PasteboardType::Markers) that offered MIME types carry:
// a password manager's hint, the markers' MIME forms, or their own names.
// Present is enough; what they hold is never read.
QStringList MarkersOffered(const QStringList& offered);

// The URLs of a text/uri-list or x-special/gnome-copied-files payload.
QList<QUrl> UrlsFromUriList(const QByteArray& data);
QList<QUrl> UrlsFromGnomeCopiedFiles(const QByteArray& data);

// The contents to offer for items. X11 has one item per copy, so several items
// merge: every URL into one list, texts and HTML joined with line feeds (where
// some items have HTML, the others' text joins it as HTML), any other type
// from the first item that has it.
QMimeData* MimeDataForItems(const QList<platform::PasteboardItem>& items, bool concealed);
