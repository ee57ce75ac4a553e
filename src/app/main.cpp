#include "app/tavo.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>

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

    LinuxPlatform platform;
    Tavo tavo(platform);
    tavo.applicationDidFinishLaunching();
    app.exec();
    return 0;
}
