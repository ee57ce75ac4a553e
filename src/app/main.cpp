#include "app/command_line.h"
#include "app/instance_channel.h"
#include "app/instance_request.h"
#include "app/program_start.h"
#include "app/quitting.h"
#include "app/tavo.h"
#include "links/link_metadata.h"
#include "platform/loader.h"
#include "text/tesseract_recognizer.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <unistd.h>
#include <variant>

namespace {

// Without X, and without a compositor that lets Tavo read the clipboard,
// there is nothing to watch: say so where the user can read it (a Wayland
// desktop's dialog when Qt can reach it) and stop.
int refuseWithoutClipboard() {
    std::fputs("Tavo needs an X server (or XWayland), or a Wayland compositor that offers "
               "data control, and found neither.\n",
               stderr);
    if (QGuiApplication::platformName() == u"wayland")
        QMessageBox::critical(
            nullptr, QStringLiteral("Tavo can’t start"),
            QStringLiteral("Tavo reads the clipboard through X11, or on Wayland through the "
                           "data-control protocol, and this session offers neither. Turn on "
                           "XWayland for your desktop, or log in to an X11 session, and "
                           "start Tavo again."));
    return 1;
}

// The compositor runs on but closed each new connection Tavo made to it:
// Tavo cannot read the clipboard any more. It ends rather than run on
// recording nothing, and says why.
void sayRecordingStopped() {
    std::fputs("Tavo stopped: the Wayland compositor kept closing Tavo's connection to it, so "
               "copies could no longer be recorded.\n",
               stderr);
    // Offscreen, a dialog would wait for an answer nobody can give.
    if (QGuiApplication::platformName() == u"offscreen") return;
    QMessageBox::critical(nullptr, QStringLiteral("Tavo stopped recording"),
                          QStringLiteral("Your desktop kept closing Tavo’s connection to it, so "
                                         "Tavo could no longer see what you copy, and has ended. "
                                         "Your history is saved. Start Tavo again to go on "
                                         "recording."));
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

    const std::optional<platform::Session> session = platform::ChooseSession();
    if (!session) return refuseWithoutClipboard();
    qputenv("QT_QPA_PLATFORM", platform::QtPlatformPlugin(*session));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavo"));
    QApplication::setOrganizationName(QStringLiteral("Tavo"));
    QApplication::setApplicationVersion(QStringLiteral(TAVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TAVO_DESKTOP_ID));
    QApplication::setWindowIcon(Tavo::applicationIcon());
    // No main window: Tavo lives in the tray until it exits through its menu.
    QApplication::setQuitOnLastWindowClosed(false);

    InstanceChannel channel;
    const InstanceChannel::Claim claim = channel.claim();
    if (claim == InstanceChannel::Claim::RunningElsewhere) {
        std::fputs("Tavo is already running with this history, in another session or on another "
                   "computer that shares this home folder.\n",
                   stderr);
        return 1;
    }
    if (claim == InstanceChannel::Claim::RunningHere) {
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

    // A compositor that goes away takes the clipboard with it: Tavo ends as
    // at "Exit Tavo", its history written. A connection that broke while the
    // compositor runs on is made again; one the compositor keeps breaking
    // ends Tavo as a failure.
    bool recordingStopped = false;
    platform::Services services;
    services.textRecognizer = std::make_unique<TesseractRecognizer>();
    services.linkMetadata = std::make_unique<WebLinkMetadata>();
    const std::unique_ptr<platform::Platform> desktop = platform::LoadPlatform(
        *session, std::move(services), [&recordingStopped](platform::DesktopLoss why) {
            recordingStopped = why == platform::DesktopLoss::KeptClosing;
            QuitTavo();
        });
    if (!desktop) return refuseWithoutClipboard();
    Tavo tavo(*desktop);
    // Queued: a request may run a form, which should not wait inside the socket's handler.
    QObject::connect(
        &channel, &InstanceChannel::requested, &tavo,
        [&tavo](const QByteArray& word) {
            if (const auto asked = RequestForWord(word)) tavo.perform(*asked);
        },
        Qt::QueuedConnection);
    channel.listen();
    QuitOnTerminationSignals();
    tavo.launch();
    // Started by --toggle or --show, the user wants the shelf.
    if (request != Request::Start) tavo.perform(Request::Show);
    RunUntilQuit();
    if (!tavo.history().finishWrites()) {
        std::fputs("Tavo couldn’t save its local clipboard history: the copies made since "
                   "the last save are lost.\n",
                   stderr);
        return 1;
    }
    if (recordingStopped) {
        sayRecordingStopped();
        return 1;
    }
    return 0;
}
