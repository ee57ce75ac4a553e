#pragma once
// The real tavo program as the X11 tests start it: its own HOME and XDG
// folders, the desktop's display, and ready once it watches the clipboard.

#include "tavo_launch.h"
#include "x11_desktop.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

// Starts tavo and waits until it is ready: its history folder exists and its
// tray icon is on screen, which it shows once it watches the clipboard (what
// is on it then counts as seen).
inline bool StartTavo(QProcess& tavo, const QString& home,
                      const QList<QPair<QString, QString>>& extra = {},
                      const QStringList& arguments = {}) {
    LaunchTavo(tavo, home, extra, arguments);
    const auto ready = [&] {
        return QFileInfo::exists(TavoDataFolder(home)) && !WindowsOf(tavo.processId()).isEmpty();
    };
    return tavo.waitForStarted() && QTest::qWaitFor(ready, 10000);
}

// The xdotool search for Tavo's shelf, a window titled "Tavo".
inline QStringList ShelfSearch() {
    return {QStringLiteral("--name"), QStringLiteral("^Tavo$")};
}

// Whether the shelf, a window as wide as the screen titled "Tavo", is up.
inline bool ShelfShown() {
    return WindowShown(QStringLiteral("Tavo"),
                       QGuiApplication::primaryScreen()->geometry().width());
}
