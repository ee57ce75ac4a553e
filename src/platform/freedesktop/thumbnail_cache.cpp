#include "platform/freedesktop/thumbnail_cache.h"

#include "platform/fitted_image.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

QImage fitted(const QImage& image, const QSize& size) {
    if (image.isNull() || (image.width() <= size.width() && image.height() <= size.height()))
        return image;
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A thumbnail the desktop made earlier, if it is of the file as it is now.
QImage cachedThumbnail(const QFileInfo& file, const QSize& size) {
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".png");
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/thumbnails/");
    const QString modified = QString::number(file.lastModified().toSecsSinceEpoch());
    for (const char* folder : {"xx-large", "x-large", "large", "normal"}) {
        const QImage image(base + QLatin1String(folder) + u'/' + name);
        if (!image.isNull() && image.text(QStringLiteral("Thumb::MTime")) == modified)
            return fitted(image, size);
    }
    return {};
}

} // namespace

QImage ThumbnailCache::thumbnail(const QString& localPath, const QSize& size) {
    const QFileInfo file(localPath);
    if (!file.isFile()) return {};
    if (QImage cached = cachedThumbnail(file, size); !cached.isNull()) return cached;
    const QMimeDatabase mimes;
    if (!mimes.mimeTypeForFile(file).name().startsWith(u"image/")) return {};
    QFile picture(localPath);
    if (!picture.open(QIODevice::ReadOnly)) return {};
    return ReadFittedImage(&picture, size);
}
