#pragma once
// The bplist00 layout, as the reader and the writer of binary property lists
// both know it: the header, the marker byte that opens each object, the
// trailer, and the big-endian numbers everything is written in.

#include <QtGlobal>

#include <algorithm>

namespace BinaryPlist {

// Every file begins with these bytes.
inline constexpr char Header[] = "bplist00";
inline constexpr int HeaderSize = 8;

// The high nibble of a marker; the low one holds a length, a size or a value.
enum Type : int {
    Simple = 0x0,      // a value in the low nibble: FalseValue or TrueValue
    Integer = 0x1,     // 2^n bytes follow
    Real = 0x2,        // 2^n bytes follow: 4 a float, 8 a double
    Date = 0x3,        // an 8-byte double follows: seconds since DateEpoch
    Data = 0x4,        // a length, then the bytes
    AsciiString = 0x5, // a length, then a byte a character
    Utf16String = 0x6, // a length, then big-endian UTF-16
    Uid = 0x8,         // n + 1 bytes follow
    Array = 0xA,       // a length, then a reference an element
    Dictionary = 0xD,  // a length, then a reference a key, then one a value
};
inline constexpr int FalseValue = 0x8, TrueValue = 0x9;
// A length of 15 or more: the low nibble says so, and an Integer object follows.
inline constexpr int LongLength = 0xf;

inline constexpr uchar Marker(Type type, int low) {
    return uchar((int(type) << 4) | low);
}

// Dates count seconds from 2001-01-01, this long after 1970.
inline constexpr double DateEpoch = 978307200.0;

// The bytes a string object takes a character.
inline constexpr int CharacterWidth(bool ascii) {
    return ascii ? 1 : 2;
}

inline quint64 ReadBigEndian(const void* bytes, int size) {
    const auto* p = static_cast<const uchar*>(bytes);
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void PutBigEndian(void* bytes, quint64 value, int size) {
    auto* p = static_cast<uchar*>(bytes);
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        p[i] = uchar(value & 0xff);
}

// The fewest of 1, 2, 4 or 8 bytes that hold value: the size of references,
// of offsets and of integers.
inline constexpr int ByteWidth(quint64 value) {
    return value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffu ? 4 : 8;
}

// The file's last bytes: where to find the objects, and which is the root.
struct Trailer {
    static constexpr int Size = 32;

    int offsetSize = 0;      // the bytes of each entry of the offset table
    int refSize = 0;         // the bytes of each reference to an object
    quint64 count = 0;       // objects, and entries of the offset table
    quint64 top = 0;         // the root object
    quint64 tableOffset = 0; // where the offset table begins

    // From the file's last Size bytes.
    static Trailer read(const uchar* bytes) {
        return {bytes[6], bytes[7], ReadBigEndian(bytes + 8, 8), ReadBigEndian(bytes + 16, 8),
                ReadBigEndian(bytes + 24, 8)};
    }

    // Size bytes, six of them unused.
    void put(char* bytes) const {
        std::fill(bytes, bytes + 6, '\0');
        bytes[6] = char(offsetSize);
        bytes[7] = char(refSize);
        PutBigEndian(bytes + 8, count, 8);
        PutBigEndian(bytes + 16, top, 8);
        PutBigEndian(bytes + 24, tableOffset, 8);
    }
};

} // namespace BinaryPlist
