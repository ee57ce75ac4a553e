// Capture on the real X clipboard: what an idle pass costs, and how long a
// copy made by another program takes to become a saved clip.

#include "app/tavo.h"
#include "bench_support.h"
#include "platform/loader.h"

#include <QApplication>
#include <QProcess>

#include <atomic>
#include <cstdlib>

// Counts every allocation of the process, Qt's included.
static std::atomic<long> allocations = 0;
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    ++allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    ++allocations;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    ++allocations;
    return __libc_realloc(p, n);
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    UseScratchHome(home);
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != u"xcb") {
        std::printf("capture benchmarks need an X display\n");
        return 1;
    }
    const std::unique_ptr<platform::Platform> x11 = platform::LoadPlatform(platform::Session::X11);
    platform::Platform& platform = *x11;
    Tavo tavo(platform);
    tavo.launch();

    constexpr int Passes = 100000;
    const long before = allocations;
    const double idle = BestMs(1, [&] {
        for (int i = 0; i < Passes; ++i)
            tavo.capture().capture();
    });
    std::printf("idle capture pass ns: %.0f\n", idle * 1e6 / Passes);
    std::printf("allocations per idle capture pass: %.2f\n", double(allocations - before) / Passes);

    // From the moment another program is asked to copy until the clip is in
    // the history (and on disk): includes starting xclip.
    QList<double> latencies;
    for (int i = 0; i < 10; ++i) {
        const qsizetype count = tavo.history().clips().size();
        QElapsedTimer timer;
        timer.start();
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-i")});
        xclip.write(QStringLiteral("copy number %1").arg(i).toUtf8());
        xclip.closeWriteChannel();
        while (tavo.history().clips().size() == count && timer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        latencies.append(double(timer.nsecsElapsed()) / 1e6);
        xclip.waitForFinished();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("copy to saved clip ms, median of 10: %.1f (budget 100)\n", latencies.at(5));
    std::printf("copy to saved clip ms, worst of 10: %.1f\n", latencies.last());
    return 0;
}
