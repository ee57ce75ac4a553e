#include "snipe/snipe.h"

#include "forms/modal.h"
#include "forms/snipe_folder_picker.h"
#include "history/clip.h"
#include "platform/pasteboard_types.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// Whether two sightings of an app in front are the same app: by process
// where both are known, else by app id (a Wayland desktop names no
// processes), else by window.
bool sameApp(const platform::RunningApp& a, const platform::RunningApp& b) {
    if (a.pid && b.pid) return a.pid == b.pid;
    if (!a.desktopId.isEmpty() || !b.desktopId.isEmpty()) return a.desktopId == b.desktopId;
    return a.window == b.window;
}

} // namespace

Snipe::Snipe(platform::Platform& platform, Settings& defaults, History& history, Capture& capture,
             QObject* parent)
    : QObject(parent), platform_(platform), defaults_(defaults), history_(history),
      capture_(capture) {
    work_.setMaxThreadCount(1);
    work_.setExpiryTimeout(-1);
}

Snipe::~Snipe() {
    // A run still reading text hands its result to the run object.
    work_.waitForDone();
}

void Snipe::snipe() {
    if (activeSnipe_ || HasModalWindow()) return;
    emit starting();
    const std::optional<platform::RunningApp> cameFrom = capture_.lastTarget();
    activeSnipe_ = std::make_unique<TavoSnipe>(platform_, work_);
    std::optional<QString> folder;
    if (defaults_.boolValue(SettingsKey::SaveScreengrabs)) {
        folder = SnipeFolder(defaults_);
        if (!IsSnipeFolderChosen(defaults_)) QDir().mkpath(*folder);
    }
    QPointer<Snipe> self(this);
    activeSnipe_->selectAndCaptureToFolder(
        folder, [self, cameFrom](const std::optional<QString>& text,
                                 const std::optional<SnipeFailure>& error) {
            if (self) self->runEnded(text, error, cameFrom);
        });
}

void Snipe::runEnded(const std::optional<QString>& text, const std::optional<SnipeFailure>& error,
                     const std::optional<platform::RunningApp>& cameFrom) {
    // The run is inside its own finish: it goes once that has returned.
    activeSnipe_.release()->deleteLater();
    copySnipeText(text);
    if (error) emit failed(error->message);
    // Back to where the user was, unless they went to another app meanwhile.
    // The overlays took the keyboard without the window manager knowing, so
    // the app it still calls active is asked to take the keyboard back too.
    if (!cameFrom || platform_.workspace().isTerminated(*cameFrom)) return;
    const auto front = platform_.workspace().activeApp();
    const bool movedOn =
        front && front->pid != QCoreApplication::applicationPid() && !sameApp(*front, *cameFrom);
    if (!movedOn) platform_.workspace().activate(*cameFrom);
}

void Snipe::copySnipeText(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return;
    platform_.clipboard().writeString(*text, false);
    capture_.noteOwnWrite();
    ClipItem item;
    item.setData(PasteboardType::String, text->toUtf8());
    Clip clip = capture_.newClip({item}, *text, ClipType::Text);
    clip.edit().app() = QStringLiteral("Tavo");
    clip.edit().desktopId() = QStringLiteral(TAVO_DESKTOP_ID);
    history_.saveClip(clip);
}

void Snipe::applicationDidResignActive() {
    if (activeSnipe_) activeSnipe_->cancelSelection();
}
