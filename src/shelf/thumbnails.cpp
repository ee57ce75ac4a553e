#include "shelf/thumbnails.h"

#include "platform/pasteboard_types.h"
#include "shelf/card_strip.h"
#include "shelf/history_panel.h"
#include "shelf/paste_card.h"
#include "shelf/shelf.h"
#include "shelf/shelf_scroll_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>

namespace {

// The bytes of a clip's picture: its artwork, else the first item's PNG (or,
// lacking one, TIFF) that is not empty.
QByteArray pictureBytes(const Clip& clip) {
    QByteArray bytes = clip->artwork().value_or(QByteArray());
    for (const ClipItem& item : clip->items.value_or(QList<ClipItem>())) {
        if (!bytes.isEmpty()) break;
        bytes = item.data(PasteboardType::Png).value_or(QByteArray());
        if (bytes.isEmpty()) bytes = item.data(PasteboardType::Tiff).value_or(QByteArray());
    }
    return bytes;
}

QImage decode(const QByteArray& bytes, const QSize& fit) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (fit.isValid() && full.isValid() &&
        (full.width() > fit.width() || full.height() > fit.height()))
        reader.setScaledSize(full.scaled(fit, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

std::optional<QImage> ImageIn(const Clip& clip) {
    const QByteArray bytes = pictureBytes(clip);
    if (bytes.isEmpty()) return std::nullopt;
    QImage image = decode(bytes, QSize());
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> Shelf::cardPicture(const Clip& clip, const QSize& fit) const {
    const QByteArray bytes = pictureBytes(clip);
    if (bytes.isEmpty()) return std::nullopt;
    // Pictures are decoded at twice the card's size, for sharp high-density screens.
    const QSize scaled = fit * 2;
    const QString key = QStringLiteral("%1:%2:%3x%4")
                            .arg(IdOf(clip))
                            .arg(qHash(bytes))
                            .arg(scaled.width())
                            .arg(scaled.height());
    if (const QImage* cached = pictures_.object(key))
        return cached->isNull() ? std::nullopt : std::optional<QImage>(*cached);
    const QImage image = decode(bytes, scaled);
    pictures_.insert(key, new QImage(image),
                     int(std::max<qsizetype>(image.sizeInBytes() / 1024, 1)));
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QUrl> FileURLInClip(const Clip& clip) {
    for (const ClipItem& item : clip->items.value_or(QList<ClipItem>())) {
        const auto bytes = item.data(PasteboardType::FileUrl);
        if (!bytes || bytes->isEmpty()) continue;
        const QUrl url(QString::fromUtf8(*bytes), QUrl::StrictMode);
        const QString host = url.host();
        if (url.scheme() == u"file" && url.path().startsWith(u'/') &&
            (host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0))
            return url;
    }
    return std::nullopt;
}

void Shelf::thumbnailViewportChanged() {
    CardStrip* s = strip();
    if (!open_ || !s) return;
    const qreal scale = std::max<qreal>(panel_->devicePixelRatioF(), 1);
    for (PasteCard* card : s->madeCards()) {
        // Cards sit in the strip's widget, which spans just the view.
        if (!card->fileURL || !card->geometry().intersects(s->rect())) continue;
        const QString key = card->fileURL->toString();
        if (const QImage* cached = thumbnails_.object(key)) {
            if (!cached->isNull()) card->setFilePreview(*cached);
            continue;
        }
        if (thumbnailRequests_.contains(key)) continue;
        thumbnailRequests_.insert(key);
        QPointer<Shelf> self(this);
        platform::Thumbnailer* thumbnailer = &platform_.thumbnailer();
        // "file://localhost/…" is a file on this computer as much as "file:///…";
        // Qt would make it a network path.
        const QUrl& url = *card->fileURL;
        const QString path = url.host().compare(u"localhost", Qt::CaseInsensitive) == 0
                                 ? url.path()
                                 : url.toLocalFile();
        const QSize size = (QSizeF(300, 220) * scale).toSize();
        thumbnailing_.start([self, thumbnailer, path, key, size] {
            const QImage image = thumbnailer->thumbnail(path, size);
            QMetaObject::invokeMethod(
                qApp,
                [self, key, image] {
                    if (!self) return;
                    self->thumbnailRequests_.remove(key);
                    self->thumbnails_.insert(key, new QImage(image));
                    self->thumbnailViewportChanged();
                },
                Qt::QueuedConnection);
        });
    }
}
