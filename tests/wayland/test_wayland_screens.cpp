// Snipe's pictures through screencopy: a native Wayland window, which an X11
// grab through XWayland cannot see, on the Wayland test desktop (headless
// sway 1.7, scripts/desktop-session --wayland); and a compositor of the
// test's own that never answers a copy; and the room the desktop's panels
// leave on an output. Qt's screens are XWayland's here, as they are for Tavo.

#include "fake_compositor.h"
#include "fake_platform.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_screens.h"
#include "test_support.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include <wayland-client.h>

namespace {

// What one grab gave, waiting for it as Snipe does; nullopt when done was
// not called within the time.
std::optional<platform::ScreenPictures> GrabOnce(platform::Screens& screens, int ms = 10000) {
    std::optional<platform::ScreenPictures> result;
    screens.grab([&result](const platform::ScreenPictures& pictures) { result = pictures; });
    return QTest::qWaitFor([&result] { return result.has_value(); }, ms) ? result : std::nullopt;
}

// The colours quadrant_probe paints, at the middle of each quarter.
bool ShowsQuadrants(const QImage& picture) {
    const int w = picture.width();
    const int h = picture.height();
    return !picture.isNull() && picture.pixel(w / 4, h / 4) == qRgb(255, 0, 0) &&
           picture.pixel(3 * w / 4, h / 4) == qRgb(0, 255, 0) &&
           picture.pixel(w / 4, 3 * h / 4) == qRgb(0, 0, 255) &&
           picture.pixel(3 * w / 4, 3 * h / 4) == qRgb(255, 255, 0);
}

} // namespace

class TestWaylandScreens : public QObject {
    Q_OBJECT
  private slots:
    // Also once the compositor closed the connection and a new one took its place.
    void nativeWindowIsInThePicture_data() {
        QTest::addColumn<bool>("mended");
        QTest::newRow("as connected") << false;
        QTest::newRow("on a mended connection") << true;
    }
    void nativeWindowIsInThePicture() {
        QFETCH(bool, mended);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const auto connection = WaylandConnection::open();
        QVERIFY(connection);
        FakeTrayIcon tray; // no part of these pictures
        const auto screens = WaylandScreens::bind(*connection, tray);
        QVERIFY2(screens, "sway offers screencopy and shared memory");
        if (mended) {
            QSignalSpy reconnected(connection.get(), &WaylandConnection::reconnected);
            MakeAProtocolError(*connection);
            QTRY_COMPARE(reconnected.count(), 1);
        }
        const QList<platform::ScreenInfo> monitors = screens->screens();
        QCOMPARE(monitors.size(), 1);
        const platform::ScreenInfo monitor = monitors.first();

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(QUADRANT_PROBE));
        QVERIFY(probe.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += probe.readAllStandardOutput()).contains("SHOWN"), 10000);

        // The compositor shows the window a frame or so after it is exposed.
        QImage picture;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto grabbed = GrabOnce(*screens);
                picture = grabbed ? grabbed->byId.value(monitor.id) : QImage();
                return ShowsQuadrants(picture);
            },
            10000));
        QCOMPARE(picture.size(), (QSizeF(monitor.geometry.size()) * monitor.scale).toSize());
        probe.kill();
        probe.waitForFinished();

        // What the X11 grab of XWayland shows instead: not the window.
        X11Screens x11(tray);
        const auto throughX = GrabOnce(x11);
        QVERIFY(throughX);
        QVERIFY(!ShowsQuadrants(throughX->byId.value(monitor.id)));
    }

    // sway publishes no work area to X11 clients, and no Wayland protocol
    // says where its panels are; it places Tavo's windows itself. The room on
    // an output is then all of it, as XWayland shows the output.
    void withNoWorkAreaPublishedTheWholeOutputIsFree() {
        const auto connection = WaylandConnection::open();
        QVERIFY(connection);
        FakeTrayIcon tray;
        const auto screens = WaylandScreens::bind(*connection, tray);
        QVERIFY(screens);
        const QList<platform::ScreenInfo> monitors = screens->screens();
        QCOMPARE(monitors.size(), 1);
        const QRect output = monitors.first().geometry;
        QCOMPARE(output.size(), QSize(1600, 1000));
        QCOMPARE(screens->workArea(output.center()), output);
    }

    // A compositor that never answers a copy, or goes away during one,
    // leaves Snipe with no picture, in bounded time, and with done called once.
    void silentOrLostCompositorGivesNoPicture_data() {
        QTest::addColumn<bool>("goesAway");
        QTest::newRow("never answers") << false;
        QTest::newRow("goes away") << true;
    }
    void silentOrLostCompositorGivesNoPicture() {
        QFETCH(bool, goesAway);
        FakeCompositor compositor(
            {&zwlr_screencopy_manager_v1_interface, &wl_shm_interface, &wl_output_interface});
        QVERIFY(!compositor.socketPath().isEmpty());
        const auto connection = OpenConnectionAt(compositor.socketPath());
        QVERIFY(connection);
        FakeTrayIcon tray; // no part of these pictures
        const auto screens = WaylandScreens::bind(*connection, tray);
        QVERIFY(screens);
        QCOMPARE(screens->screens().size(), 1);

        const int bindsBefore = FakeCompositor::binds();
        int calls = 0;
        platform::ScreenPictures pictures;
        QElapsedTimer clock;
        clock.start();
        screens->grab([&](const platform::ScreenPictures& given) {
            ++calls;
            pictures = given;
        });
        // The output is bound for the grab: the copy was asked for.
        QTRY_VERIFY(FakeCompositor::binds() > bindsBefore);
        if (goesAway) compositor.stop();
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        const qint64 waited = clock.elapsed();
        const qint64 patience = WaylandScreens::Patience.count();
        if (goesAway)
            QVERIFY2(waited < patience, qPrintable(QString::number(waited)));
        else
            QVERIFY2(waited >= patience && waited < patience + 2000,
                     qPrintable(QString::number(waited)));
        QVERIFY(pictures.byId.isEmpty());
        QVERIFY(!pictures.refusal);
        QTest::qWait(200);
        QCOMPARE(calls, 1);
    }
};

int main(int argc, char** argv) {
    // Tavo's windows, and so its screens, are XWayland's on a Wayland desktop.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    UseScratchHome(home);
    QApplication app(argc, argv);
    TestWaylandScreens test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_wayland_screens.moc"
