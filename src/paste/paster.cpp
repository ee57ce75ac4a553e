#include "paste/paster.h"

#include "history/capture.h"
#include "history/pasteboard.h"

#include <QPointer>
#include <QTimer>

namespace {

bool isTextOrLink(const Clip& clip) {
    return clip->type() == ClipType::Text || clip->type() == ClipType::Link;
}

} // namespace

Paster::Paster(platform::Platform& platform, Defaults& defaults, Capture& capture, QObject* parent)
    : QObject(parent), platform_(platform), defaults_(defaults), capture_(capture) {}

void Paster::rememberDestination() {
    target_ = capture_.lastTarget();
}

void Paster::writeClips(const ClipList& clips, bool plain, bool paste) {
    if (clips.isEmpty()) return;
    const bool plainMode = plain || (paste && defaults_.boolValue(DefaultsKey::AlwaysPlain) &&
                                     std::any_of(clips.cbegin(), clips.cend(), isTextOrLink));
    platform::Clipboard& clipboard = platform_.clipboard();
    if (plainMode) {
        QStringList texts;
        for (const Clip& clip : clips) {
            const QString text = TextOf(clip->text);
            if (!text.isEmpty()) texts.append(text);
        }
        if (texts.isEmpty()) return;
        clipboard.writeString(texts.join(u'\n'), false);
    } else {
        const QList<platform::PasteboardItem> items = PasteboardItemsForClips(clips);
        if (items.isEmpty()) return;
        clipboard.writeItems(items, false);
    }
    capture_.noteOwnWrite();

    const std::optional<platform::RunningApp> destination =
        target_ ? target_ : capture_.lastTarget();
    emit clipsWritten();
    if (!destination || platform_.workspace().isTerminated(*destination)) return;
    platform_.workspace().activate(*destination);
    if (!paste || !directPasteEnabled()) return;
    QPointer<Paster> self(this);
    QTimer::singleShot(PasteDelayMs, this, [self, app = *destination] {
        if (!self) return;
        // The user may have moved on meanwhile: the keys are only for the app asked for.
        const auto front = self->platform_.workspace().frontmostApplication();
        const bool same =
            front && (app.pid != 0 ? front->pid == app.pid : front->window == app.window);
        if (!same) return;
        self->platform_.keySender().sendPaste(app);
    });
}

bool Paster::directPasteEnabled() const {
    return platform_.keySender().canSendKeys();
}

void Paster::accessibility() {
    if (directPasteEnabled()) return;
    if (const auto why = platform_.keySender().requestPermission()) emit alert(*why);
}
