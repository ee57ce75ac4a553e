// The Wayland workspace on headless sway: which app's window is in front, what
// it is called, giving a window the focus back, and an app that closed all of
// its windows. The other apps are windows of paste_probe, native Wayland ones
// or X11 ones through XWayland.

#include "platform/loader.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_workspace.h"
#include "test_support.h"
#include "wayland_desktop.h"

#include <QSignalSpy>

namespace {

constexpr int WindowTimeoutMs = 10000;

// The app in front; an empty one when none is.
platform::RunningApp Front(platform::Workspace& workspace) {
    return workspace.activeApp().value_or(platform::RunningApp());
}

} // namespace

class TestWaylandWorkspace : public QObject {
    Q_OBJECT
    std::unique_ptr<WaylandConnection> connection;

  private slots:
    void initTestCase() {
        connection = WaylandConnection::open();
        QVERIFY(connection);
        InstallDesktopEntry(
            QStringLiteral("org.example.Probe"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\nExec=probe-tool\n"));
        // Tavo's own windows carry the desktop file name as their app id, or
        // through XWayland the application name as their X11 class.
        QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Tavo"));
        QCoreApplication::setApplicationName(QStringLiteral("TavoTest"));
    }

    // Sway offers data control, its window list, a virtual keyboard and
    // screencopy: the platform loaded for it says it can do what they give.
    void thePlatformTellsWhatTheCompositorOffers() {
        const std::unique_ptr<platform::Platform> loaded =
            platform::LoadPlatform(platform::Session::Wayland);
        QVERIFY(loaded);
        const platform::Capabilities can = loaded->capabilities();
        QVERIFY(can.namesSourceApps);
        QVERIFY(can.sendsKeys);
        QVERIFY(can.readsScreens);
    }

    void theFocusedWindowIsTheActiveToplevel() {
        const auto toplevels = WaylandToplevels::bind(*connection);
        QVERIFY(toplevels);
        QSignalSpy activated(toplevels.get(), &WaylandToplevels::activated);
        AppWindow window(QStringLiteral("org.example.Probe"));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, QStringLiteral("org.example.Probe")),
                                 WindowTimeoutMs);
        QCOMPARE(toplevels->active()->title, QStringLiteral("paste probe"));
        QVERIFY(!activated.isEmpty());
        QCOMPARE(activated.last().at(0).value<WaylandToplevel>().id, toplevels->active()->id);

        // A list bound now knows at once which window is in front.
        const auto later = WaylandToplevels::bind(*connection);
        QVERIFY(later);
        QVERIFY(InFront(*later, QStringLiteral("org.example.Probe")));
        QCOMPARE(later->all().size(), 1);
    }

    void theAppInFrontIsNamedByItsDesktopEntry_data() {
        QTest::addColumn<QString>("qtPlatform");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        QTest::newRow("installed") << "wayland"
                                   << "org.example.Probe"
                                   << "org.example.Probe"
                                   << "Probe" << false;
        // As X11 names a window of no installed app by its class.
        QTest::newRow("not installed") << "wayland"
                                       << "Stray.App"
                                       << "stray.app"
                                       << "Stray.App" << false;
        // The compositor lists an X11 window by its class.
        QTest::newRow("through XWayland") << "xcb"
                                          << "Stray.X11App"
                                          << "stray.x11app"
                                          << "Stray.X11App" << false;
        QTest::newRow("Tavo's own") << "wayland"
                                    << "org.example.Tavo"
                                    << "org.example.tavo"
                                    << "org.example.Tavo" << true;
        QTest::newRow("Tavo's own through XWayland") << "xcb"
                                                     << "TavoTest"
                                                     << "tavotest"
                                                     << "TavoTest" << true;
    }
    void theAppInFrontIsNamedByItsDesktopEntry() {
        QFETCH(QString, qtPlatform);
        QFETCH(QString, appId);
        QFETCH(QString, desktopId);
        QFETCH(QString, name);
        QFETCH(bool, own);
        WaylandWorkspace workspace(WaylandToplevels::bind(*connection));
        QSignalSpy activated(&workspace, &platform::Workspace::applicationActivated);
        AppWindow window(appId, qtPlatform);
        QTRY_COMPARE_WITH_TIMEOUT(Front(workspace).name, name, WindowTimeoutMs);
        const platform::RunningApp front = *workspace.activeApp();
        QCOMPARE(front.desktopId, desktopId);
        // Wayland names no process: only Tavo's own windows are known as its.
        QCOMPARE(front.pid, own ? QCoreApplication::applicationPid() : 0);
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), WindowTimeoutMs);
        QCOMPARE(activated.last().at(0).value<platform::RunningApp>(), front);
    }

    void activatingGivesTheFocusBack() {
        WaylandWorkspace workspace(WaylandToplevels::bind(*connection));
        AppWindow first(QStringLiteral("org.example.Probe"));
        QTRY_COMPARE_WITH_TIMEOUT(Front(workspace).name, QStringLiteral("Probe"), WindowTimeoutMs);
        const platform::RunningApp before = *workspace.activeApp();
        AppWindow second(QStringLiteral("org.example.Other"));
        QTRY_COMPARE_WITH_TIMEOUT(Front(workspace).desktopId, QStringLiteral("org.example.other"),
                                  WindowTimeoutMs);
        QVERIFY(workspace.activate(before));
        QTRY_COMPARE_WITH_TIMEOUT(Front(workspace), before, WindowTimeoutMs);
    }

    // The app stays while any window of its own is open, not only the one it
    // was known by; a window that is gone cannot be given the focus.
    void anAppIsTerminatedWhenAllItsWindowsClosed() {
        WaylandWorkspace workspace(WaylandToplevels::bind(*connection));
        AppWindow first(QStringLiteral("org.example.Probe"));
        QTRY_COMPARE_WITH_TIMEOUT(Front(workspace).name, QStringLiteral("Probe"), WindowTimeoutMs);
        const platform::RunningApp app = *workspace.activeApp();
        AppWindow second(QStringLiteral("org.example.Probe"));
        QTRY_VERIFY_WITH_TIMEOUT(Front(workspace).window != app.window && Front(workspace).window,
                                 WindowTimeoutMs);
        first.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.activate(app), WindowTimeoutMs);
        QVERIFY(!workspace.isTerminated(app));
        second.stop();
        QTRY_VERIFY_WITH_TIMEOUT(workspace.isTerminated(app), WindowTimeoutMs);
    }

    void withoutAWindowListNoAppIsInFront() {
        WaylandWorkspace workspace(nullptr);
        platform::RunningApp app;
        app.desktopId = QStringLiteral("org.example.Probe");
        QVERIFY(!workspace.activeApp());
        QVERIFY(!workspace.activate(app));
        QVERIFY(workspace.isTerminated(app));
    }
};

TAVO_TEST_MAIN(TestWaylandWorkspace)
#include "test_wayland_workspace.moc"
