#pragma once
// The pictures inside clips.

#include "history/clip.h"

#include <QImage>
#include <QUrl>

#include <optional>

// A clip's picture at full size: its artwork, else its first item's PNG or TIFF.
std::optional<QImage> ImageIn(const Clip& clip);

// The first local file a clip's items name; nullopt for other hosts and schemes.
std::optional<QUrl> FileURLInClip(const Clip& clip);
