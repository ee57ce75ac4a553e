// Tavo's own connection to the compositor of the Wayland test desktop
// (headless sway 1.7, scripts/desktop-session --wayland).

#include "platform/wayland/wayland_connection.h"
#include "test_support.h"

#include <QSignalSpy>

#include <wayland-client.h>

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
        const QByteArray desktop = qgetenv("WAYLAND_DISPLAY");
        QVERIFY(!desktop.isEmpty());
        if (display.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", display);
        const bool connected = WaylandConnection::open() != nullptr;
        qputenv("WAYLAND_DISPLAY", desktop);
        QVERIFY(!connected);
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

    // Binding a global above the version it is offered at is a protocol
    // error: the compositor reports it and closes the connection.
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
};

TAVO_TEST_MAIN(TestWaylandConnection)
#include "test_wayland_connection.moc"
