#include "platform/fitted_image.h"

#include <QImageReader>

QImage ReadFittedImage(QIODevice* device, const QSize& size) {
    if (size.isEmpty()) return {};
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // The limit applies to each picture the reader makes: the fitted one
    // where the format scales while reading, else the whole one.
    reader.setAllocationLimit(int(MaxHeldPixels * 4 / (1024 * 1024)));
    const QSize full = reader.size();
    if (full.isValid()) {
        if (qint64(full.width()) * full.height() > MaxPicturePixels) return {};
        if (!reader.supportsOption(QImageIOHandler::ScaledSize) &&
            qint64(full.width()) * full.height() > MaxHeldPixels)
            return {};
        // The size read at is before turning: a picture stored on its side
        // fits the box on its side.
        const QSize box = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)
                              ? size.transposed()
                              : size;
        if (full.width() > box.width() || full.height() > box.height())
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    // A format that tells its size only once read is fitted afterwards.
    if (image.width() > size.width() || image.height() > size.height())
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
