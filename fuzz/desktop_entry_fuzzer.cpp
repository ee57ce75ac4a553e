// libFuzzer entry for the desktop-entry reader: any file in an applications
// folder gives an entry or nothing, without a crash or undefined behaviour,
// and an entry is the one asked for, with a program name and no path in it.

#include "platform/freedesktop/desktop_entries.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entry =
        ParseDesktopEntry(bytes, QStringLiteral("org.example.App"), QStringLiteral("pt_BR"));
    if (!entry) return 0;
    if (entry->id != u"org.example.App" || entry->execName.contains(u'/')) std::abort();
    return 0;
}
