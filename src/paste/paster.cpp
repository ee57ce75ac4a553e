#include "paste/paster.h"

#include "history/capture.h"
#include "history/pasteboard.h"
#include "platform/pasteboard_types.h"

#include <QPointer>
#include <QTimer>

namespace {

bool isTextOrLink(const Clip& clip) {
    return clip->type() == ClipType::Text || clip->type() == ClipType::Link;
}

} // namespace

Paster::Paster(platform::Platform& platform, Settings& defaults, Capture& capture, QObject* parent)
    : QObject(parent), platform_(platform), defaults_(defaults), capture_(capture) {}

void Paster::rememberDestination() {
    target_ = capture_.lastTarget();
}

void Paster::writeClips(const ClipList& clips, bool plain, bool paste) {
    if (clips.isEmpty()) return;
    const bool plainMode = plain || (paste && defaults_.boolValue(SettingsKey::AlwaysPlain) &&
                                     std::any_of(clips.cbegin(), clips.cend(), isTextOrLink));
    QList<platform::PasteboardItem> items;
    if (plainMode) {
        QStringList texts;
        for (const Clip& clip : clips) {
            const QString text = TextOf(clip->text);
            if (!text.isEmpty()) texts.append(text);
        }
        if (texts.isEmpty()) return;
        items = {{{PasteboardType::String, texts.join(u'\n').toUtf8()}}};
    } else {
        items = PasteboardItemsForClips(clips);
        if (items.isEmpty()) return;
    }
    platform_.clipboard().writeItems(items, false);
    capture_.noteOwnWrite();

    const std::optional<platform::RunningApp> destination =
        target_ ? target_ : capture_.lastTarget();
    emit clipsWritten();
    if (!destination || platform_.workspace().isTerminated(*destination)) return;
    platform_.workspace().activate(*destination);
    if (!paste || !directPasteEnabled()) return;
    QPointer<Paster> self(this);
    QTimer::singleShot(PasteDelayMs, this, [self, app = *destination, items] {
        if (!self) return;
        // The user may have moved on meanwhile: the keys are only for the app asked for.
        const auto front = self->platform_.workspace().activeApp();
        const bool same =
            front && (app.pid != 0 ? front->pid == app.pid : front->window == app.window);
        if (!same) return;
        self->sendPaste(app, items);
    });
}

void Paster::sendPaste(const platform::RunningApp& app,
                       const QList<platform::PasteboardItem>& items) {
    // An app whose paste key reads the primary selection finds the clips
    // there too. Only then is the user's selection replaced, and it is not
    // given back: any selection lasts only until the next.
    if (platform_.keySender().pastesPrimarySelection(app) &&
        !platform_.clipboard().writePrimary(items)) {
        // The keys would paste whatever was selected last.
        emit alert(QStringLiteral("%1 pastes the primary selection, which this desktop doesn’t "
                                  "let Tavo set, so Tavo didn’t paste for you. The clip is on "
                                  "the clipboard.")
                       .arg(app.name.isEmpty() ? QStringLiteral("This app") : app.name));
        return;
    }
    platform_.keySender().sendPaste(app);
}

bool Paster::directPasteEnabled() const {
    return platform_.keySender().canSendKeys();
}

void Paster::accessibility() {
    if (directPasteEnabled()) return;
    if (const auto why = platform_.keySender().requestPermission()) emit alert(*why);
}
