// libFuzzer entry for the RTF reader: any bytes give a document or nothing,
// without a crash, a hang or undefined behaviour; what reads back is written
// and read again.

#include "history/rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv); // fonts need the application
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto document = ReadRtf(bytes)) {
        const auto again = ReadRtf(WriteRtf(*document));
        if (!again || again->toPlainText() != document->toPlainText()) std::abort();
    }
    return 0;
}
