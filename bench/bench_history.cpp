// The history file with 10,000 text clips of about 1 KB: writing it, reading
// it, and a whole launch that reads it; what a save costs the disk, and a
// launch that replays a journal grown to its limit.

#include "app/tavo.h"
#include "bench_support.h"
#include "fake_platform.h"
#include "history/history.h"
#include "history/history_journal.h"
#include "platform/environment.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    QTemporaryDir home;
    UseScratchHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int N = 10000;

    FakePlatform platform;
    Settings defaults(SettingsPath());
    History writer(platform, defaults);
    writer.loadLocalHistory(BuiltInEndpoint());
    writer.saveClips(TextHistory(N));
    writer.finishWrites();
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
        launched.launch();
    });

    // A thousand copies, each on the disk before the next: the UI thread's
    // share, the time until it is on the disk, and the bytes written.
    const QString journal = JournalFileFor(writer.historyFile());
    std::vector<double> handed, landed, written;
    for (const Clip& clip : TextHistory(1000)) {
        const qint64 before = BytesWritten();
        QElapsedTimer timer;
        timer.start();
        writer.saveClip(clip);
        handed.push_back(double(timer.nsecsElapsed()) / 1e6);
        writer.waitForWrites();
        landed.push_back(double(timer.nsecsElapsed()) / 1e6);
        written.push_back(double(BytesWritten() - before));
    }
    const double meanWritten =
        std::accumulate(written.cbegin(), written.cend(), 0.0) / double(written.size());
    // The snapshot that follows when the journal reaches its limit, shared
    // among the copies that filled it.
    const double withSnapshots =
        meanWritten + double(bytes) * meanWritten / double(HistoryWriter::journalLimit(bytes));

    // The journal filled to just below its limit, then read at launch.
    const ClipList more = TextHistory(20000);
    for (qsizetype i = 0;
         QFileInfo(journal).size() < HistoryWriter::journalLimit(bytes) * 95 / 100 &&
         i < more.size();
         ++i) {
        writer.saveClip(more.at(i));
        if (i % 100 == 0) writer.waitForWrites();
    }
    writer.waitForWrites();
    const qint64 journalBytes = QFileInfo(journal).size();
    const qsizetype clipsThen = writer.guestHistory().size();
    const double replayed = BestMs(3, [&] { reader.loadLocalHistory(BuiltInEndpoint()); });
    if (reader.guestHistory().size() != clipsThen) return 1;

    std::printf("history file bytes, %d clips: %lld\n", N, bytes);
    std::printf("persistHistory on the UI thread ms, %d clips: %.2f\n", N, handOver);
    std::printf("history file written ms, %d clips: %.1f (budget 200)\n", N, write);
    std::printf("raw write of the same bytes ms: %.1f\n", rawWrite);
    std::printf("loadLocalHistory ms, %d clips: %.1f (budget 100)\n", N, read);
    std::printf("launch to ready ms, %d clips: %.1f (budget 300)\n", N, launch);
    std::printf("a save on the UI thread ms, median of 1,000: %.2f\n", Median(handed));
    std::printf("a save to on disk ms, median of 1,000: %.2f, worst: %.2f\n", Median(landed),
                *std::max_element(landed.cbegin(), landed.cend()));
    std::printf("bytes written per save, median: %.0f, mean: %.0f, with the snapshots the "
                "journal sets off: %.0f (goal 8192)\n",
                Median(written), meanWritten, withSnapshots);
    std::printf("loadLocalHistory ms, %lld clips, %lld of them in a journal of %.1f MiB: %.1f\n",
                qlonglong(clipsThen), qlonglong(clipsThen - N - 1000),
                double(journalBytes) / 1048576.0, replayed);
    return 0;
}
