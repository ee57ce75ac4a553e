#pragma once
// The picture a link preview stores in its clip.

#include <QByteArray>

// Artwork larger than this is left out of the clip.
inline constexpr qsizetype MaxArtworkBytes = 524287;

// The picture scaled to fit 540 x 540 (never enlarged) as JPEG of quality
// 0.78; empty when the bytes are no picture.
QByteArray ArtworkJpeg(const QByteArray& picture);
