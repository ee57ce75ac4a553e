#include "app/tavo.h"

#include "history/pasteboard.h"
#include "history/record.h"

#include <QPointer>
#include <QTimer>

namespace {

// The keystroke waits this long after asking the app to come forward.
constexpr int PasteDelayMs = 160;

bool isTextOrLink(const QVariant& clip) {
    const auto type = StringValue(clip.toMap(), Key::Type);
    return type == ClipType::Text || type == ClipType::Link;
}

} // namespace

void Tavo::writeClips(const QVariantList& clips, bool plain, bool paste) {
    if (clips.isEmpty()) return;
    const bool plainMode = plain || (paste && defaults.boolValue(DefaultsKey::AlwaysPlain) &&
                                     std::any_of(clips.cbegin(), clips.cend(), isTextOrLink));
    platform::Clipboard& clipboard = platform.clipboard();
    if (plainMode) {
        QStringList texts;
        for (const QVariant& clip : clips) {
            const QString text = StringValue(clip.toMap(), Key::Text).value_or(QString());
            if (!text.isEmpty()) texts.append(text);
        }
        if (texts.isEmpty()) return;
        clipboard.writeString(texts.join(u'\n'), false);
    } else {
        const QList<platform::PasteboardItem> items = PasteboardItemsForClips(clips);
        if (items.isEmpty()) return;
        clipboard.writeItems(items, false);
    }
    changes = clipboard.changeCount();

    const std::optional<platform::RunningApp> destination = target ? target : lastTarget;
    dismissShelfRestoringFocus(false);
    if (!destination || platform.workspace().isTerminated(*destination)) return;
    platform.workspace().activate(*destination);
    if (!paste || !directPasteEnabled()) return;
    QPointer<Tavo> self(this);
    QTimer::singleShot(PasteDelayMs, this, [self, app = *destination] {
        if (!self) return;
        // The user may have moved on meanwhile: the keys are only for the app asked for.
        const auto front = self->platform.workspace().frontmostApplication();
        const bool same =
            front && (app.pid != 0 ? front->pid == app.pid : front->window == app.window);
        if (!same) return;
        self->platform.keySender().sendPaste(app);
    });
}

bool Tavo::directPasteEnabled() {
    return platform.keySender().canSendKeys();
}

void Tavo::accessibility() {
    if (!directPasteEnabled()) platform.keySender().requestPermission();
}
