// A second process on the history of HOME, for the tests that kill one or
// hold it to a limit. With no argument it saves clips for ever, a few at a
// time, and now and then writes the whole history anew; after each few are
// on the disk it prints how many clips it has saved, so the test knows which
// must survive the kill. With "once" it reads the history, writes it anew,
// and prints "writing" as soon as the write is handed over, then "written"
// and the problems launch reported, one a line.

#include "fake_platform.h"
#include "history/clip.h"
#include "history/history.h"
#include "platform/environment.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    FakePlatform platform;
    Settings defaults(SettingsPath());
    History history(platform, defaults);
    QStringList problems;
    QObject::connect(&history, &History::problem,
                     [&problems](const QString& message) { problems.append(message); });
    history.loadLocalHistory(BuiltInEndpoint());
    history.showGuestHistory();
    if (!history.isLocalStorageReady()) return 1;
    if (argc > 1 && qstrcmp(argv[1], "once") == 0) {
        history.persistHistory();
        std::puts("writing");
        std::fflush(stdout);
        if (!history.waitForWrites()) return 2;
        std::puts("written");
        for (const QString& problem : problems)
            std::puts(problem.toUtf8().constData());
        return 0;
    }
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
