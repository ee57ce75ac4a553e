#pragma once
// The picture in a shared-memory buffer a compositor filled, read as the
// compositor described it: its pixel format, row stride and row order.

#include <QImage>

#include <cstdint>
#include <optional>

// How a compositor laid the pixels out. format is a wl_shm format code.
struct ShmLayout {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;    // bytes from one row to the next
    bool yInverted = false; // the rows run from the bottom up
};

// Whether Tavo can read pixels of this format: the 32-bit ones compositors
// offer for screen copies. A buffer is only made for a format it can read.
bool ReadableShmFormat(uint32_t format);

// The bytes a buffer of this layout needs; nullopt when the compositor
// described one that cannot be: an empty side, a stride shorter than a row,
// a format Tavo does not read, or a buffer past any monitor's size.
std::optional<qsizetype> ShmBufferSize(const ShmLayout& layout);

// The buffer's picture, top row first and opaque (a screen has no
// transparency, and some compositors leave the alpha bytes unset); null when
// ShmBufferSize refuses the layout. bytes holds ShmBufferSize bytes.
QImage ShmPicture(const uchar* bytes, const ShmLayout& layout);
