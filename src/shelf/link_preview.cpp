#include "shelf/link_preview.h"

#include "history/history.h"
#include "shelf/link_artwork.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent>

LinkPreviews::LinkPreviews(History& history, platform::Platform& platform, QObject* parent)
    : QObject(parent), history_(history), platform_(platform) {}

void LinkPreviews::enrich(const Clip& clip, const QUrl& url) {
    // Addresses that carry a login are never fetched.
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return;
    const quint64 session = history_.version();
    const QString id = IdOf(clip);
    QPointer<LinkPreviews> self(this);
    platform_.linkMetadata().fetch(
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

void LinkPreviews::applyLinkPreview(const QString& id, quint64 session,
                                    const platform::LinkPreview& preview, const QByteArray& jpeg) {
    // Signed out meanwhile: not this history's any more.
    if (history_.version() != session) return;
    const std::optional<Clip> clip = history_.clipWithId(id);
    if (!clip) return; // deleted meanwhile
    Clip updated = *clip;
    ClipFields& fields = updated.edit();
    // A title the clip already has wins.
    if (!preview.title.isEmpty() && !fields.title()) fields.title() = CompactText(preview.title);
    if (!preview.url.host().isEmpty()) fields.site() = CompactText(preview.url.host());
    if (jpeg.size() >= 1 && jpeg.size() <= MaxArtworkBytes) fields.artwork() = jpeg;
    if (updated != *clip) history_.saveClip(updated);
}
