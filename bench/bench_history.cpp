// The history file with 10,000 text clips of about 1 KB: writing it, reading
// it, and a whole launch that reads it.

#include "app/tavo.h"
#include "bench_support.h"
#include "fake_platform.h"
#include "history/history.h"
#include "platform/environment.h"

#include <QApplication>
#include <QFileInfo>

#include <unistd.h>

int main(int argc, char** argv) {
    QTemporaryDir home;
    UseScratchHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int N = 10000;

    FakePlatform platform;
    Defaults defaults(DefaultsPath());
    History writer(platform, defaults);
    writer.loadLocalHistory(BuiltInEndpoint());
    writer.saveClips(TextHistory(N));
    writer.waitForWrites();
    // What a change costs the UI thread, and the writer's work in its own thread.
    const double handOver = BestMs(5, [&] { writer.persistHistory(); });
    writer.waitForWrites();
    const double write = BestMs(5, [&] {
        writer.persistHistory();
        writer.waitForWrites();
    });
    const qint64 bytes = QFileInfo(writer.historyFile()).size();
    QFile file(writer.historyFile());
    file.open(QIODevice::ReadOnly);
    const QByteArray raw = file.readAll();
    const double rawWrite = BestMs(5, [&] {
        QFile copy(writer.historyFile() + QStringLiteral(".raw"));
        copy.open(QIODevice::WriteOnly);
        copy.write(raw);
        copy.flush();
        ::fsync(copy.handle());
    });

    History reader(platform, defaults);
    const double read = BestMs(5, [&] { reader.loadLocalHistory(BuiltInEndpoint()); });

    const double launch = BestMs(3, [&] {
        Tavo launched(platform);
        launched.applicationDidFinishLaunching();
    });

    std::printf("history file bytes, %d clips: %lld\n", N, bytes);
    std::printf("persistHistory on the UI thread ms, %d clips: %.2f\n", N, handOver);
    std::printf("history file written ms, %d clips: %.1f (budget 200)\n", N, write);
    std::printf("raw write of the same bytes ms: %.1f\n", rawWrite);
    std::printf("loadLocalHistory ms, %d clips: %.1f (budget 100)\n", N, read);
    std::printf("launch to ready ms, %d clips: %.1f (budget 300)\n", N, launch);
    return reader.guestHistory().size() == N ? 0 : 1;
}
