#pragma once
// The pictures inside clip records.

#include <QImage>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// A clip's picture at full size: its artwork, else its first item's PNG or TIFF.
std::optional<QImage> ImageIn(const QVariantMap& clip);

// The first local file a clip's items name; nullopt for other hosts and schemes.
std::optional<QUrl> FileURLInClip(const QVariantMap& clip);
