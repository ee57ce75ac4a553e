#include "shelf/thumbnails.h"

#include "platform/fitted_image.h"
#include "platform/pasteboard_types.h"

#include <QBuffer>
#include <QCoreApplication>

namespace {

// A picture's bytes as its reader sees them, until the reading is told to
// stop: every read fails from then on, and the reader gives up instead of
// decoding on for seconds.
class StoppableBuffer : public QBuffer {
  public:
    StoppableBuffer(const QByteArray& bytes, const std::atomic_bool& stop) : stop_(stop) {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        return stop_ ? -1 : QBuffer::readData(data, maxSize);
    }

  private:
    const std::atomic_bool& stop_;
};

} // namespace

QByteArray PictureBytes(const Clip& clip) {
    QByteArray bytes = clip->artwork().value_or(QByteArray());
    for (const ClipItem& item : clip->items.value_or(QList<ClipItem>())) {
        if (!bytes.isEmpty()) break;
        bytes = item.data(PasteboardType::Png).value_or(QByteArray());
        if (bytes.isEmpty()) bytes = item.data(PasteboardType::Tiff).value_or(QByteArray());
    }
    return bytes;
}

ClipPictures::ClipPictures(int cacheKiB, QObject* parent) : QObject(parent), read_(cacheKiB) {}

ClipPictures::~ClipPictures() {
    stop_ = true;
    readers_.waitForDone();
}

ClipPictures::Picture ClipPictures::picture(const Clip& clip, const QSize& size) {
    const QByteArray bytes = PictureBytes(clip);
    if (bytes.isEmpty()) return {};
    // The bytes are in the key: an edited clip keeps its id.
    const QString id = IdOf(clip);
    const QString key = QStringLiteral("%1:%2:%3x%4")
                            .arg(id)
                            .arg(qHash(bytes))
                            .arg(size.width())
                            .arg(size.height());
    if (const QImage* known = read_.object(key)) {
        if (known->isNull()) return {};
        return {Picture::State::Decoded, *known};
    }
    if (!reading_.contains(key)) {
        reading_.insert(key);
        // The destructor waits for the reading: the object is still there to
        // be called, and a call it does not live to take is dropped.
        readers_.start([this, key, id, bytes, size] {
            StoppableBuffer buffer(bytes, stop_);
            const QImage image = ReadFittedImage(&buffer, size);
            if (!stop_)
                QMetaObject::invokeMethod(
                    this, [this, key, id, image] { finish(key, id, image); }, Qt::QueuedConnection);
        });
    }
    return {Picture::State::Decoding, QImage()};
}

void ClipPictures::finish(const QString& key, const QString& clipId, const QImage& image) {
    reading_.remove(key);
    read_.insert(key, new QImage(image), int(std::max<qsizetype>(image.sizeInBytes() / 1024, 1)));
    emit decoded(clipId);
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
