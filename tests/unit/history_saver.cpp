// Saves clips into the history of HOME for ever, a few at a time, and now and
// then writes the whole history anew; the crash tests kill it at a random
// moment. After each few are on the disk it prints how many clips it has
// saved, so the test knows which must survive the kill.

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
    for (qint64 saved = 0;;) {
        // One to three clips at once, as one change.
        ClipList clips;
        for (qint64 n = 1 + saved % 3; n > 0; --n, ++saved) {
            ClipFields clip;
            clip.id = NewIdentifier();
            clip.kind() = ClipKind::Clip;
            clip.text = CompactText(QStringLiteral("saved %1").arg(saved));
            clip.date = Now();
            clips.append(Clip(std::move(clip)));
        }
        history.saveClips(clips);
        // Snapshots while changes keep coming, so kills land in them too.
        if (saved % 40 < 3) history.persistHistory();
        if (!history.waitForWrites()) return 2;
        std::printf("%lld\n", saved);
        std::fflush(stdout);
    }
}
