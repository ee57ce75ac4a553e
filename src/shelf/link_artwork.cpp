/*
 * Turns picture bytes that Qt can read into a JPEG with sides of at most 540 pixels, or returns an
 * empty array on failure.
 */
#include "shelf/link_artwork.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

QByteArray ArtworkJpeg(const QByteArray& picture) {
    QImage image = QImage::fromData(picture);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    // 1080 x 720 gives 0.5 and so 540 x 360; the cap of 1.0 keeps small pictures from being
    // enlarged.
    const double factor = std::min(540.0 / std::max(image.width(), image.height()), 1.0);
    if (!std::isfinite(factor)) return {};
    if (factor < 1)
        image = image.scaled(int(image.width() * factor), int(image.height() * factor),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency: what was see-through becomes white.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the writer reads flat.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(78);
    if (!writer.write(flat)) return {};
    return jpeg;
}
