#include "app/instance_channel.h"
#include "app/tavo.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[]) {
    // Tesseract's OpenMP threads crowd each other out on small machines; the
    // limit only takes when it is in the environment before the library loads,
    // so start over with it set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }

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
        // Tavo already runs here: it opens or closes its shelf instead, so a
        // desktop shortcut or a second autostart does what the user meant.
        // One that is still starting gets a moment to begin listening.
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (InstanceChannel::ask("toggle")) return 0;
            QThread::msleep(100);
        }
        std::fputs("Tavo is already running but does not answer.\n", stderr);
        return 1;
    }

    LinuxPlatform platform;
    Tavo tavo(platform);
    QObject::connect(&channel, &InstanceChannel::requested, &tavo, [&tavo](const QByteArray& word) {
        if (word == "toggle") tavo.toggle();
    });
    tavo.applicationDidFinishLaunching();
    app.exec();
    return 0;
}
