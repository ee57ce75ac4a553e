#pragma once
// The pictures inside clips.

#include "history/clip.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <optional>

// The bytes of a clip's picture: its artwork, else its first item's PNG or
// TIFF that is not empty; empty when it has none.
QByteArray PictureBytes(const Clip& clip);

// The first local file a clip's items name; nullopt for other hosts and schemes.
std::optional<QUrl> FileURLInClip(const Clip& clip);

// Clips' pictures as cards and previews show them. Each is read on a worker
// thread, since a few megabytes of PNG can take seconds to decode, at no more
// than the size asked for, and kept for the next time it is asked for.
class ClipPictures : public QObject {
    Q_OBJECT
  public:
    struct Picture {
        enum class State {
            None,     // the clip has no picture, or its bytes are none that can be read
            Decoding, // being read; decoded() follows
            Decoded,
        };
        State state = State::None;
        QImage image; // Decoded: the picture, fitted
    };

    // Keeps cacheKiB of read pictures, more than any one of the sizes asked for takes.
    explicit ClipPictures(int cacheKiB, QObject* parent = nullptr);
    // Readings still running give up at once.
    ~ClipPictures() override;

    // The clip's picture scaled down to fit in size, aspect kept.
    Picture picture(const Clip& clip, const QSize& size);

  signals:
    // A picture of the clip with this id that was asked for is read, or found
    // unreadable: asking again answers.
    void decoded(const QString& clipId);

  private:
    void finish(const QString& key, const QString& clipId, const QImage& image);

    QCache<QString, QImage> read_; // cost in KiB; a null image: unreadable
    QSet<QString> reading_;
    std::atomic_bool stop_ = false;
    QThreadPool readers_;
};
