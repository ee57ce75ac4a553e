// libFuzzer entry for reading clips' pictures fitted: any bytes give a
// picture no larger than the size asked for, or none, without a crash, a hang
// or undefined behaviour.

#include "platform/fitted_image.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv); // the image format plugins need it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A card's size, and one smaller than most pictures are on either side.
    for (const QSize fit : {QSize(496, 312), QSize(7, 3)}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const QImage image = ReadFittedImage(&buffer, fit);
        if (!image.isNull() && (image.width() > fit.width() || image.height() > fit.height()))
            std::abort();
    }
    return 0;
}
