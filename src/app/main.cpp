#include "app/command_line.h"
#include "app/instance_channel.h"
#include "app/instance_request.h"
#include "app/program_start.h"
#include "app/quitting.h"
#include "app/tavo.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <variant>

namespace {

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

} // namespace

int main(int argc, char* argv[]) {
    // Started directly rather than through the tavo command, which has done
    // this already: a running Tavo still takes the request.
    const std::variant<int, Request> outcome = AnswerWithoutStarting(argc, argv);
    if (const int* status = std::get_if<int>(&outcome)) return *status;
    const Request request = std::get<Request>(outcome);

    // By the program's own path: a process started from /proc/self/exe is
    // named "exe", and ps or killall would not find Tavo.
    if (SetOcrThreadLimit()) {
        const std::string self = OwnProgramPath();
        if (!self.empty()) execv(self.c_str(), argv);
    }
    DropOwnOcrThreadLimit();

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
        InstanceAnswer answer = InstanceAnswer::NoneRunning;
        for (int attempt = 0; attempt < 30 && answer == InstanceAnswer::NoneRunning; ++attempt) {
            answer = AskRunningTavo(RequestWord(request));
            if (answer == InstanceAnswer::NoneRunning) QThread::msleep(100);
        }
        if (answer == InstanceAnswer::Taken) return 0;
        std::fputs(answer == InstanceAnswer::NoneRunning
                       ? "Tavo is already running but does not answer.\n"
                       : UnansweredText(answer),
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
    channel.listen();
    QuitOnTerminationSignals();
    tavo.applicationDidFinishLaunching();
    // Started by --toggle or --show, the user wants the shelf.
    if (request != Request::Start) tavo.perform(Request::Show);
    RunUntilQuit();
    if (!tavo.history().finishWrites()) {
        std::fputs("Tavo couldn’t save its local clipboard history: the copies made since "
                   "the last save are lost.\n",
                   stderr);
        return 1;
    }
    return 0;
}
