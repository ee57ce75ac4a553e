// Tavo with a long history on the real X clipboard, at 1,000 to 100,000 clips
// (and 10,000 texts with 100 pictures of 500 KB): launch, what each copy costs
// the UI thread and the disk, a keystroke in the shelf's search field, memory,
// and a burst of copies made 0.3 s apart, which must all be recorded.
// Each size runs in a process of its own, so that memory is its own. First,
// what reading the room the desktop's panels leave costs each opening of the
// shelf, with few and with many windows open.

#include "app/tavo.h"
#include "bench_support.h"
#include "fake_platform.h"
#include "history/history.h"
#include "history/history_journal.h"
#include "platform/environment.h"
#include "platform/loader.h"
#include "shelf/shelf.h"
#include "shelf_window.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

// 100 pictures of about 500 KB each, each different (noise does not compress).
ClipList pictures(int count) {
    ClipList list = TextHistory(count);
    for (int i = 0; i < count; ++i) {
        QImage image(410, 410, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = QRandomGenerator::global()->generate();
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ClipItem item;
        item.setData(PasteboardType::Png, png);
        list[i].edit().type() = ClipType::Image;
        list[i].edit().items = QList<ClipItem>{item};
    }
    return list;
}

// Another program copies the text and keeps offering it until replaced.
void copyElsewhere(const QByteArray& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    xclip.write(text);
    xclip.closeWriteChannel();
    xclip.waitForFinished(); // it forks to serve the copy
}

// Watches the history file from a thread of its own, so that reading it costs
// the UI thread nothing: the moment the file first holds the marker.
class DiskWatch {
  public:
    DiskWatch(QString path, QByteArray marker)
        : path_(std::move(path)), marker_(std::move(marker)), thread_([this] { run(); }) {}
    ~DiskWatch() {
        stop_ = true;
        thread_.join();
    }
    // ms from construction until the marker was on disk; < 0 while it is not.
    double landedMs() const { return landed_; }

  private:
    void run() {
        QElapsedTimer timer;
        timer.start();
        struct timespec seen {};
        while (!stop_) {
            struct stat status {};
            if (::stat(QFile::encodeName(path_).constData(), &status) == 0 &&
                (status.st_mtim.tv_sec != seen.tv_sec || status.st_mtim.tv_nsec != seen.tv_nsec)) {
                seen = status.st_mtim;
                if (holdsMarker()) {
                    landed_ = double(timer.nsecsElapsed()) / 1e6;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    // Searched where the file lies in the page cache: copying 124 MB out
    // first would cost more than the write being measured.
    bool holdsMarker() const {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return false;
        const uchar* data = file.map(0, file.size());
        return data && ::memmem(data, size_t(file.size()), marker_.constData(),
                                size_t(marker_.size())) != nullptr;
    }
    QString path_;
    QByteArray marker_;
    std::atomic<double> landed_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Time the UI thread could not answer: a 1-ms heartbeat, and every gap past 2 ms.
class Stalls : public QObject {
  public:
    Stalls() {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(1);
        connect(&beat_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double gap = double(now - last_) / 1e6;
            if (gap > 2) blocked_ += gap - 1;
            longest_ = std::max(longest_, gap);
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        beat_.start();
    }
    double blockedMs() const { return blocked_; }
    double longestMs() const { return longest_; }

  private:
    QTimer beat_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double blocked_ = 0;
    double longest_ = 0;
};

// CPU time the calling thread has used, in ms: its own work, whoever else
// wants the processor.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CPU time the whole process has used, in seconds.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop, asleep between events (never spinning: the machine's
// other core belongs to Tavo's writer), until done() or the time is up.
template <typename Done> void waitUntil(Done done, int ms) {
    QEventLoop loop;
    QTimer look;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() >= ms) loop.quit();
    });
    look.start(2);
    loop.exec();
}

void waitMs(int ms) {
    waitUntil([] { return false; }, ms);
}

int scenario(int texts, int pictureCount) {
    const QString label =
        pictureCount
            ? QStringLiteral("%1 texts + %2 pictures of 500 KB").arg(texts).arg(pictureCount)
            : QStringLiteral("%1 clips").arg(texts);
    const QByteArray name = label.toUtf8();
    const QByteArray tag = QByteArray::number(texts) + 'p' + QByteArray::number(pictureCount);
    QElapsedTimer launchTimer;
    launchTimer.start();
    const std::unique_ptr<platform::Platform> x11 = platform::LoadPlatform(platform::Session::X11);
    platform::Platform& platform = *x11;
    Tavo tavo(platform);
    tavo.launch();
    QCoreApplication::processEvents();
    const double launch = double(launchTimer.nsecsElapsed()) / 1e6;
    const qsizetype loaded = tavo.history().clips().size();
    if (loaded != texts + pictureCount) {
        std::printf("%s: loaded %lld clips\n", name.constData(), qlonglong(loaded));
        return 1;
    }
    // Copies land in the journal; the history file is written now and then.
    const QString file = tavo.history().historyFile();
    const QString journal = JournalFileFor(WrittenHistoryFile(file));
    waitMs(500);

    // Copies one at a time.
    QList<double> onDisk, blocked, longest, busy, written;
    for (int i = 0; i < 10; ++i) {
        const QByteArray marker = "copy-" + QByteArray::number(i) + '-' + tag;
        Stalls stalls;
        const qint64 bytesBefore = BytesWritten();
        const double cpuBefore = threadCpuMs();
        DiskWatch watch(journal, marker);
        copyElsewhere(marker);
        waitUntil([&] { return watch.landedMs() >= 0; }, 10000);
        waitMs(150); // anything the copy still sets off
        onDisk.append(watch.landedMs());
        blocked.append(stalls.blockedMs());
        longest.append(stalls.longestMs());
        busy.append(threadCpuMs() - cpuBefore);
        written.append(double(BytesWritten() - bytesBefore));
        waitMs(200);
    }
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(blocked.begin(), blocked.end());
    std::sort(longest.begin(), longest.end());
    std::sort(busy.begin(), busy.end());
    std::sort(written.begin(), written.end());
    std::printf("%s: launch to ready ms: %.0f\n", name.constData(), launch);
    std::printf("%s: copy to on disk ms, median of 10: %.0f\n", name.constData(), onDisk.at(5));
    std::printf("%s: copy to on disk ms, worst of 10: %.0f\n", name.constData(), onDisk.last());
    std::printf("%s: UI thread unanswering per copy ms (gaps past 2 ms), median: %.0f\n",
                name.constData(), blocked.at(5));
    std::printf("%s: UI thread longest gap per copy ms, median: %.0f\n", name.constData(),
                longest.at(5));
    std::printf("%s: UI thread CPU per copy ms (with starting xclip), median: %.0f\n",
                name.constData(), busy.at(5));
    std::printf("%s: bytes written per copy, median: %.0f\n", name.constData(), written.at(5));

    // Idle, signed out: the poll's timer still runs every few seconds.
    const double cpuIdleBefore = ProcessCpuSeconds();
    {
        QEventLoop idle; // nothing of the benchmark's own wakes it meanwhile
        QTimer::singleShot(25000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    std::printf("%s: idle CPU s a minute (25 s, signed out): %.3f\n", name.constData(),
                (ProcessCpuSeconds() - cpuIdleBefore) * 60.0 / 25.0);

    // Typing into the search field of the open shelf.
    Shelf& shelf = tavo.shelf();
    shelf.showShelf();
    waitMs(500);
    // The typed letter is drawn first; the cards follow once the search ran.
    QList<double> letters, keystrokes;
    for (int round = 0; round < 2; ++round) {
        ShelfSearchField()->clear();
        waitMs(100);
        for (const QChar letter : QStringLiteral("lazy dog 7")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
            const ClipList before = shelf.visible();
            QElapsedTimer timer;
            timer.start();
            // What the key marks for painting is painted by the update
            // requests it posts, as in Tavo's own event loop.
            QApplication::sendEvent(ShelfSearchField(), &press);
            QCoreApplication::sendPostedEvents();
            letters.append(double(timer.nsecsElapsed()) / 1e6);
            while (shelf.visible().isSharedWith(before) && timer.elapsed() < 5000)
                QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            keystrokes.append(double(timer.nsecsElapsed()) / 1e6);
            waitMs(30);
        }
    }
    std::sort(letters.begin(), letters.end());
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf("%s: keystroke to letter painted ms, median: %.1f, worst: %.1f\n", name.constData(),
                letters.at(letters.size() / 2), letters.last());
    std::printf("%s: keystroke to cards painted ms, median: %.1f, worst: %.1f\n", name.constData(),
                keystrokes.at(keystrokes.size() / 2), keystrokes.last());
    std::printf("%s: resident memory MiB, shelf shown once: %.0f\n", name.constData(),
                ResidentMiB());
    ShelfSearchField()->clear();
    shelf.dismissShelfRestoringFocus(false);
    waitMs(300);

    // A burst: 30 copies 0.3 s apart, made by another process, which does not
    // wait for Tavo.
    QProcess copier;
    copier.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("for i in $(seq 0 29); do printf burst-$i-%1 | xclip -selection "
                                 "clipboard -i; sleep 0.3; done")
                      .arg(QString::fromUtf8(tag))});
    waitUntil([&] { return copier.state() == QProcess::NotRunning; }, 60000);
    waitMs(3000);
    tavo.history().waitForWrites();
    QList<QByteArray> burst;
    for (int i = 0; i < 30; ++i)
        burst.append("burst-" + QByteArray::number(i) + "-" + tag);
    QByteArray contents;
    for (const QString& path : {file, journal}) {
        QFile saved(path);
        saved.open(QIODevice::ReadOnly);
        contents += saved.readAll();
    }
    const auto recorded = std::count_if(burst.cbegin(), burst.cend(), [&](const QByteArray& text) {
        return contents.contains(text);
    });
    std::printf("%s: burst of 30 copies 0.3 s apart, recorded: %lld\n", name.constData(),
                qlonglong(recorded));
    return 0;
}

// Reading the work area of the monitor under the pointer, as each opening of
// the shelf does: a few round trips to the X server, whatever the windows.
void workAreaRead() {
    const std::unique_ptr<platform::Platform> x11 = platform::LoadPlatform(platform::Session::X11);
    platform::Platform& platform = *x11;
    platform::Screens& screens = platform.screens();
    const auto medianMicroseconds = [&screens] {
        std::vector<double> times;
        for (int i = 0; i < 101; ++i)
            times.push_back(BestMs(1, [&] { screens.workArea(screens.pointerPosition()); }) * 1000);
        return Median(times);
    };
    const double few = medianMicroseconds();
    // Ordinary windows the window manager lists, as on a busy desktop.
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 60; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->setGeometry(40 + i * 10, 40 + i * 5, 200, 120);
        windows.back()->show();
    }
    waitMs(1000); // mapped and managed
    std::printf("work area under the pointer, read afresh, median us: %.0f with the desktop's "
                "own windows, %.0f with 60 more\n",
                few, medianMicroseconds());
}

// The history a previous run left in this home.
void writeHistory(const QTemporaryDir& home, int texts, int pictureCount) {
    UseScratchHome(home);
    FakePlatform platform;
    Settings defaults(SettingsPath());
    History writer(platform, defaults);
    writer.loadLocalHistory(BuiltInEndpoint());
    writer.saveClips(TextHistory(texts) + pictures(pictureCount));
    writer.finishWrites();
}

} // namespace

// Without arguments, runs every size; with "texts pictures home", one.
int main(int argc, char** argv) {
    if (argc == 4) {
        qputenv("HOME", argv[3]);
        qputenv("XDG_CONFIG_HOME", QByteArray(argv[3]) + "/.config");
        qputenv("XDG_DATA_HOME", QByteArray(argv[3]) + "/.local/share");
        QApplication app(argc, argv);
        if (QGuiApplication::platformName() != u"xcb") {
            std::printf("scale benchmarks need an X display\n");
            return 1;
        }
        return scenario(std::atoi(argv[1]), std::atoi(argv[2]));
    }
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() == u"xcb") workAreaRead();
    std::fflush(stdout);
    for (const auto& [texts, pictureCount] : std::initializer_list<std::pair<int, int>>{
             {1000, 0}, {10000, 0}, {50000, 0}, {100000, 0}, {10000, 100}}) {
        QTemporaryDir home;
        writeHistory(home, texts, pictureCount);
        std::fflush(stdout);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QString::fromLocal8Bit(argv[0]),
                  {QString::number(texts), QString::number(pictureCount), home.path()});
        if (!run.waitForFinished(15 * 60 * 1000) || run.exitCode() != 0) return 1;
    }
    return 0;
}
