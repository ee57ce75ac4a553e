#include "app/tavo.h"

#include "history/record.h"
#include "shelf/link_artwork.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent>

void Tavo::enrich(const QVariantMap& clip, const QUrl& url) {
    // Addresses that carry a login are never fetched.
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return;
    const quint64 session = version;
    const QString id = StringValue(clip, Key::Id).value_or(QString());
    QPointer<Tavo> self(this);
    platform.linkMetadata().fetch(
        url, [self, session, id](std::optional<platform::LinkPreview> preview) {
            if (!self || !preview) return;
            const QByteArray picture = preview->icon.isEmpty() ? preview->image : preview->icon;
            QtConcurrent::run([picture] {
                return ArtworkJpeg(picture);
            }).then(self.data(), [self, session, id, preview = *preview](const QByteArray& jpeg) {
                if (self) self->applyLinkPreview(id, session, preview, jpeg);
            });
        });
}

void Tavo::applyLinkPreview(const QString& id, quint64 session,
                            const platform::LinkPreview& preview, const QByteArray& jpeg) {
    if (version != session) return; // signed out meanwhile: not this history's any more
    for (const QVariant& value : std::as_const(objects)) {
        const QVariantMap record = value.toMap();
        if (StringValue(record, Key::Id) != id) continue;
        QVariantMap updated = record;
        if (!preview.title.isEmpty() && !record.contains(Key::Title))
            updated.insert(Key::Title, preview.title);
        if (!preview.url.host().isEmpty()) updated.insert(Key::Site, preview.url.host());
        if (jpeg.size() >= 1 && jpeg.size() <= MaxArtworkBytes)
            updated.insert(Key::Artwork, QString::fromLatin1(jpeg.toBase64()));
        if (updated != record) saveClip(updated);
        return;
    }
}
