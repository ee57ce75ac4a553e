// Saves clips into the history of HOME for ever, each a separate change; the
// crash test kills it at a random moment. Prints "saving" once the first
// change is written.

#include "fake_platform.h"
#include "history/clip.h"
#include "history/history.h"
#include "platform/environment.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    FakePlatform platform;
    Defaults defaults(DefaultsPath());
    History history(platform, defaults);
    history.loadLocalHistory(BuiltInEndpoint());
    history.showGuestHistory();
    if (!history.isLocalStorageReady()) return 1;
    for (qint64 i = 0;; ++i) {
        ClipFields clip;
        clip.id = NewIdentifier();
        clip.kind = ClipKind::Clip;
        clip.text = CompactText(QStringLiteral("saved %1").arg(i));
        clip.date = Now();
        history.saveClip(Clip(std::move(clip)));
        if (i == 0) {
            history.waitForWrites();
            std::puts("saving");
            std::fflush(stdout);
        }
    }
}
