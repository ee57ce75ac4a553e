// libFuzzer entry for the binary property-list reader: any bytes give a
// value or nothing, never nested deeper than the reader allows, and what
// reads back is written and read again unchanged.

#include "history/binary_plist.h"
#include "plist_depth.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = ReadBinaryPlist(bytes);
    if (!read) return 0;
    if (PlistDepth(*read) > MaxPropertyListDepth) std::abort();
    const auto binary = WriteBinaryPlist(*read);
    if (!binary) return 0; // a value with no binary form (none is known)
    const auto again = ReadBinaryPlist(*binary);
    // Reals that are NaN never compare equal: compare the encodings instead.
    if (!again || WriteBinaryPlist(*again) != binary) std::abort();
    return 0;
}
