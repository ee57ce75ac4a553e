// One Snipe of a 1200 x 300 region of text on the real X server, from the
// mouse release to the text on the clipboard, and the parts of the work:
// taking Tavo's windows away, reading the monitor, encoding the PNG, saving
// it and recognising the text (engine kept, as between two Snipes).

#include "bench_support.h"
#include "history/capture.h"
#include "history/history.h"
#include "platform/environment.h"
#include "platform/loader.h"
#include "snipe/snipe.h"
#include "text/tesseract_recognizer.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <vector>

namespace {

constexpr int Runs = 9;
const QRect Region(100, 100, 1200, 300);

double Ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Six lines of text filling the region, shown by another process so that
// taking Tavo's windows away leaves it on the screen.
int ShowText() {
    QLabel text;
    text.setWindowFlags(Qt::FramelessWindowHint);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    text.setFont(font);
    text.setStyleSheet(QStringLiteral("background: white; color: #222; padding: 12px"));
    QStringList lines;
    for (int line = 1; line <= 6; ++line)
        lines.append(QStringLiteral("Line %1: error 0x%2 while copying the quarterly report")
                         .arg(line)
                         .arg(4096 + line * 17, 0, 16));
    text.setText(lines.join(u'\n'));
    text.setGeometry(Region);
    text.show();
    return QApplication::exec();
}

void Wait(const std::function<bool()>& done, const char* what) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 20000) {
            std::fprintf(stderr, "bench_snipe: gave up waiting for %s\n", what);
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// One monitor's picture, read as Snipe reads them all.
QImage Grab(platform::Screens& screens, const QString& id) {
    std::optional<QImage> picture;
    screens.grab(
        [&](const platform::ScreenPictures& pictures) { picture = pictures.byId.value(id); });
    Wait([&] { return picture.has_value(); }, "the monitors' pictures");
    return *picture;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--show-text"))) return ShowText();
    QTemporaryDir home;
    UseScratchHome(home);
    QProcess text;
    text.start(app.applicationFilePath(), {QStringLiteral("--show-text")});
    text.waitForStarted();
    QElapsedTimer settle;
    settle.start();
    Wait([&] { return settle.elapsed() > 1500; }, "the text to show");

    const std::unique_ptr<platform::Platform> x11 = platform::LoadPlatform(
        platform::Session::X11, {std::make_unique<TesseractRecognizer>(), nullptr});

    platform::Platform& platform = *x11;
    Settings defaults(home.filePath(QStringLiteral("Tavo.conf")));
    History history(platform, defaults);
    history.loadLocalHistory(BuiltInEndpoint());
    history.showGuestHistory();
    Capture capture(platform, defaults, history);
    Snipe snipe(platform, defaults, history, capture);
    defaults.setValue(SettingsKey::SaveScreengrabs, true);
    defaults.setValue(SettingsKey::SnipeFolder, home.path());
    const platform::ScreenInfo screen = platform.screens().screens().first();

    // A window of Tavo's that the window manager handles, as the shelf is.
    QWidget own(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    own.setGeometry(0, screen.geometry.height() - 200, screen.geometry.width(), 200);

    QThreadPool reading;
    reading.setMaxThreadCount(1);
    reading.setExpiryTimeout(-1);
    std::vector<double> hide, grab, encode, save, recognise, total;
    QString read;
    for (int run = 0; run < Runs; ++run) {
        own.show();
        Wait([&] { return own.isVisible(); }, "Tavo's window to show");
        QElapsedTimer timer;
        timer.start();
        bool hidden = false;
        platform.screens().hideOwnWindows([&] { hidden = true; });
        Wait([&] { return hidden; }, "Tavo's windows to go");
        hide.push_back(Ms(timer));

        timer.restart();
        const QImage whole = Grab(platform.screens(), screen.id);
        grab.push_back(Ms(timer));
        timer.restart();
        const QByteArray png = *ScreengrabPng(CropScreengrab(whole, Region, screen.scale));
        encode.push_back(Ms(timer));
        timer.restart();
        QTemporaryDir folder;
        SaveScreengrab(png, folder.path(), QDateTime::currentDateTime());
        save.push_back(Ms(timer));
        // On a worker that keeps its engine, as Snipe's own.
        timer.restart();
        QtConcurrent::run(&reading, [&] {
            platform.textRecognizer().recognize(png);
        }).waitForFinished();
        recognise.push_back(Ms(timer));

        // The whole path from the release, as the user has it.
        snipe.snipe();
        Wait([&] { return snipe.activeSnipe() && snipe.activeSnipe()->isSelecting(); },
             "the overlays");
        timer.restart();
        snipe.activeSnipe()->captureRect(Region, screen.id, screen.scale);
        Wait([&] { return !snipe.activeSnipe(); }, "the text");
        total.push_back(Ms(timer));
        read = platform.clipboard()
                   .string(QStringLiteral("public.utf8-plain-text"))
                   .value_or(QString());
    }
    // The same grab once the X server has nothing else to do.
    std::vector<double> restingGrab;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        Grab(platform.screens(), screen.id);
        restingGrab.push_back(Ms(timer));
    }
    text.kill();
    text.waitForFinished();

    std::printf("snipe 1200x300 lines read: %lld of 6\n", qlonglong(read.split(u'\n').size()));
    std::printf("snipe 1200x300 release -> text on the clipboard, median ms: %.0f (budget 500)\n",
                Median(total));
    // Before the overlays appear: Tavo's windows go and each monitor is read
    // once; the server is still busy with the windows uncovered then.
    std::printf("snipe before the overlays, median ms: hide Tavo's windows %.1f, grab the %dx%d "
                "monitor %.1f (%.1f with the server at rest)\n",
                Median(hide), screen.geometry.width(), screen.geometry.height(), Median(grab),
                Median(restingGrab));
    std::printf("snipe after the release, median ms: crop+encode %.1f, save %.1f, recognise %.0f\n",
                Median(encode), Median(save), Median(recognise));
    std::printf("snipe grab at rest + crop+encode, median ms: %.1f (budget 50)\n",
                Median(restingGrab) + Median(encode));
    return 0;
}
