#include "app/command_line.h"
#include "app/instance_channel.h"
#include "app/tavo.h"
#include "app/termination_signals.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Marks a limit Tavo set for itself rather than one the user chose.
constexpr const char* OwnThreadLimit = "TAVO_OWN_OMP_THREAD_LIMIT";

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without X there is no clipboard or key to watch: say so where the user can
// read it (a Wayland desktop's dialog when Qt can reach it) and stop.
int refuseWithoutXServer(int argc, char* argv[]) {
    const char* line = "Tavo needs an X server (or XWayland) and found none: DISPLAY is not set.\n";
    std::fputs(line, stderr);
    if (!isSet("WAYLAND_DISPLAY")) return 1;
    qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() == u"wayland")
        QMessageBox::critical(
            nullptr, QStringLiteral("Tavo can’t start"),
            QStringLiteral("Tavo reads the clipboard and the keyboard through X11, "
                           "and this session has no X server. Turn on XWayland "
                           "for your desktop, or log in to an X11 session, and "
                           "start Tavo again."));
    return 1;
}

// What a start says when the running Tavo did not take its request.
const char* unanswered(InstanceChannel::Answer answer) {
    return answer == InstanceChannel::Answer::ForeignSocket
               ? "Tavo: the socket of the running Tavo belongs to another user; not using it.\n"
               : "Tavo is not running.\n";
}

// Hands a request that only a running Tavo can carry out, and ends.
int askRunningTavo(Request request) {
    const InstanceChannel::Answer answer = InstanceChannel::ask(RequestWord(request));
    if (answer == InstanceChannel::Answer::Taken) return 0;
    std::fputs(unanswered(answer), stderr);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString problem;
    const std::optional<Request> request = ParseCommandLine(arguments, &problem);
    if (!request) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(problem), qPrintable(CommandLineUsage()));
        return 2;
    }
    if (*request == Request::Help) {
        std::fputs(qPrintable(CommandLineUsage()), stdout);
        return 0;
    }
    if (*request == Request::Version) {
        std::puts("Tavo " TAVO_VERSION);
        return 0;
    }
    if (NeedsRunningTavo(*request)) return askRunningTavo(*request);
    // A key bound to "tavo --toggle" is answered by the running Tavo before
    // this one loads anything more.
    if (InstanceChannel::ask(RequestWord(*request)) == InstanceChannel::Answer::Taken) return 0;

    // Tesseract's OpenMP threads crowd each other out on small machines; the
    // limit only takes when it is in the environment before the library loads,
    // so start over with it set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        setenv(OwnThreadLimit, "1", 1);
        // By the program's own path: a process started from /proc/self/exe
        // is named "exe", and ps or killall would not find Tavo.
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = '\0';
            execv(self, argv);
        }
    }
    // The OpenMP library read it as it loaded; browsers and the other programs
    // Tavo starts must not inherit a limit meant for Tavo alone.
    if (std::getenv(OwnThreadLimit)) {
        unsetenv("OMP_THREAD_LIMIT");
        unsetenv(OwnThreadLimit);
    }

    // Clipboard, keys and windows are all read through X11; on a Wayland
    // desktop that is XWayland, whatever platform the session asks Qt for.
    if (!isSet("DISPLAY")) return refuseWithoutXServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavo"));
    QApplication::setOrganizationName(QStringLiteral("Tavo"));
    QApplication::setApplicationVersion(QStringLiteral(TAVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TAVO_BUNDLE_ID));
    QApplication::setWindowIcon(Tavo::applicationIcon());
    // No main window: Tavo lives in the tray until it exits through its menu.
    QApplication::setQuitOnLastWindowClosed(false);

    InstanceChannel channel;
    if (!channel.claim()) {
        // Tavo already runs here: it does what was asked instead (a plain
        // start opens or closes its shelf), so a desktop shortcut or a second
        // autostart does what the user meant. One that is still starting gets
        // a moment to begin listening.
        InstanceChannel::Answer answer = InstanceChannel::Answer::NoneRunning;
        for (int attempt = 0; attempt < 30 && answer == InstanceChannel::Answer::NoneRunning;
             ++attempt) {
            answer = InstanceChannel::ask(RequestWord(*request));
            if (answer == InstanceChannel::Answer::NoneRunning) QThread::msleep(100);
        }
        if (answer == InstanceChannel::Answer::Taken) return 0;
        std::fputs(answer == InstanceChannel::Answer::NoneRunning
                       ? "Tavo is already running but does not answer.\n"
                       : unanswered(answer),
                   stderr);
        return 1;
    }

    LinuxPlatform platform;
    Tavo tavo(platform);
    // Queued: a request may run a form, which should not wait inside the socket's handler.
    QObject::connect(
        &channel, &InstanceChannel::requested, &tavo,
        [&tavo](const QByteArray& word) {
            if (const auto asked = RequestForWord(word)) tavo.perform(*asked);
        },
        Qt::QueuedConnection);
    QuitOnTerminationSignals();
    tavo.applicationDidFinishLaunching();
    // Started by --toggle or --show, the user wants the shelf.
    if (*request != Request::Start) tavo.perform(Request::Show);
    app.exec();
    if (!tavo.history().finishWrites()) {
        std::fputs("Tavo couldn’t save its local clipboard history: the copies made since "
                   "the last save are lost.\n",
                   stderr);
        return 1;
    }
    return 0;
}
