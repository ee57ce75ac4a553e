// Tavo's own connection to the compositor: against the Wayland test desktop
// (headless sway 1.7, scripts/desktop-session --wayland), and against a
// compositor of the test's own for what sway cannot be made to do.

#include "fake_compositor.h"
#include "platform/wayland/wayland_connection.h"
#include "test_support.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QSignalSpy>

#include <wayland-client.h>

// Opens a connection with WAYLAND_DISPLAY set to display (unset when empty),
// then puts the desktop's back.
static std::unique_ptr<WaylandConnection> OpenAt(const QByteArray& display) {
    const QByteArray desktop = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", display);
    auto connection = WaylandConnection::open();
    qputenv("WAYLAND_DISPLAY", desktop);
    return connection;
}

class TestWaylandConnection : public QObject {
    Q_OBJECT
  private slots:
    void noCompositorGivesNoConnection_data() {
        QTest::addColumn<QByteArray>("display");
        // Unset, libwayland would try wayland-0 of the runtime folder.
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("no socket there") << QByteArray("/nonexistent/wayland-tavo");
    }
    void noCompositorGivesNoConnection() {
        QFETCH(QByteArray, display);
        QVERIFY(!qgetenv("WAYLAND_DISPLAY").isEmpty());
        QVERIFY(!OpenAt(display));
    }

    // What the Wayland platform is built on: reading and setting the
    // clipboard, pasting, the active app and the shelf's place.
    void swayOffersTheProtocolsTavoUses() {
        const auto connection = WaylandConnection::open();
        QVERIFY(connection);
        QVERIFY(connection->isConnected());
        const WaylandGlobals& offered = connection->globals();
        QVERIFY(offered.seat);
        QVERIFY(offered.wlrDataControl);
        QCOMPARE_GE(offered.wlrDataControl->version, 2u); // with the primary selection
        QVERIFY(offered.virtualKeyboard);
        QVERIFY(offered.foreignToplevels);
        QCOMPARE_GE(offered.foreignToplevels->version, 3u);
        QVERIFY(offered.layerShell);
        QCOMPARE_GE(offered.layerShell->version, 4u);
        const QList<uint32_t> names = {offered.seat->name, offered.wlrDataControl->name,
                                       offered.virtualKeyboard->name,
                                       offered.foreignToplevels->name, offered.layerShell->name};
        QCOMPARE(QSet<uint32_t>(names.begin(), names.end()).size(), names.size());
    }

    void aWithdrawnGlobalIsNoLongerOffered() {
        FakeCompositor compositor({&wl_seat_interface, &zwlr_data_control_manager_v1_interface,
                                   &zwp_virtual_keyboard_manager_v1_interface});
        QVERIFY(!compositor.socketPath().isEmpty());
        const auto connection = OpenAt(compositor.socketPath());
        QVERIFY(connection);
        QVERIFY(connection->globals().wlrDataControl);
        QVERIFY(!connection->globals().layerShell);
        compositor.withdraw(1);
        QTRY_VERIFY(!connection->globals().wlrDataControl);
        QVERIFY(connection->globals().seat);
        QVERIFY(connection->globals().virtualKeyboard);
        QVERIFY(connection->isConnected());
    }

    // Binding a global above the version it is offered at is a protocol
    // error: sway reports it and closes the connection.
    void aProtocolErrorLosesTheConnection() {
        const auto connection = WaylandConnection::open();
        QVERIFY(connection);
        QSignalSpy lost(connection.get(), &WaylandConnection::lost);
        const WaylandGlobal seat = *connection->globals().seat;
        wl_registry_bind(connection->registry(), seat.name, &wl_seat_interface, seat.version + 1);
        connection->flush();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!connection->isConnected());
        QVERIFY(wl_display_get_error(connection->display()) != 0);
        // Nothing is sent on a dead connection, and nothing is reported twice.
        connection->flush();
        QCOMPARE(lost.count(), 1);
    }

    void aCompositorThatGoesAwayLosesTheConnection() {
        FakeCompositor compositor({&wl_seat_interface});
        const auto connection = OpenAt(compositor.socketPath());
        QVERIFY(connection);
        QSignalSpy lost(connection.get(), &WaylandConnection::lost);
        compositor.stop();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!connection->isConnected());
    }
};

TAVO_TEST_MAIN(TestWaylandConnection)
#include "test_wayland_connection.moc"
