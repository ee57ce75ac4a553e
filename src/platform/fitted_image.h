#pragma once
// Pictures read at the size they are shown at, however many pixels they have:
// a PNG of a few megabytes can hold 30000 x 30000 of them.

#include <QImage>

class QIODevice;

// The most pixels a picture may have to be read at all. Reading costs time in
// proportion to them, whatever size it is read at: 30000 x 30000 takes seconds.
inline constexpr qint64 MaxPicturePixels = qint64(1) << 30;
// The most pixels held at once while reading (128 MiB as 32-bit colour). A
// format that cannot scale while it reads holds the whole picture first.
inline constexpr qint64 MaxHeldPixels = qint64(1) << 25;

// The picture on device scaled down to fit in size (aspect kept, never
// enlarged), read at that size where the format allows. Null when the bytes
// are no picture, when it has more than MaxPicturePixels, or when reading it
// would hold more than MaxHeldPixels. Safe to call from worker threads.
QImage ReadFittedImage(QIODevice* device, const QSize& size);
