#include "platform/wayland/shm_picture.h"

#include <wayland-client-protocol.h>

#include <cstdint>
#include <cstring>

namespace {

// Larger than any monitor made: 16K on a side.
constexpr uint32_t MaxSide = 16384;

// Whether the format's bytes are blue, green, red (as Qt's 32-bit formats
// keep them on a little-endian machine) rather than red, green, blue.
bool blueFirst(uint32_t format) {
    return format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888;
}

} // namespace

bool ReadableShmFormat(uint32_t format) {
    switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888:
        return true;
    default:
        return false;
    }
}

std::optional<qsizetype> ShmBufferSize(const ShmLayout& layout) {
    if (!ReadableShmFormat(layout.format)) return std::nullopt;
    if (layout.width == 0 || layout.height == 0 || layout.width > MaxSide ||
        layout.height > MaxSide)
        return std::nullopt;
    const qint64 size = qint64(layout.stride) * layout.height;
    // A shared-memory pool is at most as large as a 32-bit size says.
    if (layout.stride < layout.width * 4 || size > INT32_MAX) return std::nullopt;
    return qsizetype(size);
}

QImage ShmPicture(const uchar* bytes, const ShmLayout& layout) {
    if (!ShmBufferSize(layout)) return {};
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "wl_shm formats are little-endian words");
    QImage picture(int(layout.width), int(layout.height), QImage::Format_RGB32);
    if (picture.isNull()) return {};
    const bool swap = !blueFirst(layout.format);
    for (uint32_t y = 0; y < layout.height; ++y) {
        const uint32_t from = layout.yInverted ? layout.height - 1 - y : y;
        const uchar* row = bytes + qsizetype(from) * layout.stride;
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
        for (uint32_t x = 0; x < layout.width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + qsizetype(x) * 4, 4);
            if (swap)
                pixel = (pixel & 0x0000ff00u) | ((pixel & 0xffu) << 16) | ((pixel >> 16) & 0xffu);
            out[x] = pixel | 0xff000000u;
        }
    }
    return picture;
}
