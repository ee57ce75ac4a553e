// Tavo's own connection to the compositor: against the Wayland test desktop
// (headless sway 1.7, scripts/desktop-session --wayland), and against a
// compositor of the test's own for what sway cannot be made to do.

#include "fake_compositor.h"
#include "platform/wayland/wayland_connection.h"
#include "test_support.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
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
        QVERIFY(!qgetenv("WAYLAND_DISPLAY").isEmpty());
        QVERIFY(!OpenConnectionAt(display));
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
        const auto connection = OpenConnectionAt(compositor.socketPath());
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
    // error: sway reports it and closes the connection. It runs on, so Tavo
    // connects again.
    void aProtocolErrorIsMendedByANewConnection() {
        const auto connection = WaylandConnection::open();
        QVERIFY(connection);
        QSignalSpy lost(connection.get(), &WaylandConnection::lost);
        QSignalSpy reconnected(connection.get(), &WaylandConnection::reconnected);
        wl_display* const broken = connection->display();
        bool brokenAtReconnect = false;
        connect(connection.get(), &WaylandConnection::reconnected, this,
                [&] { brokenAtReconnect = wl_display_get_error(broken) != 0; });
        MakeAProtocolError(*connection);
        QTRY_COMPARE(reconnected.count(), 1);
        // The old display is still there to destroy objects on when the news comes.
        QVERIFY(brokenAtReconnect);
        QVERIFY(connection->isConnected());
        QCOMPARE(wl_display_get_error(connection->display()), 0);
        QVERIFY(connection->globals().seat);
        QVERIFY(connection->globals().wlrDataControl);
        QVERIFY(wl_display_roundtrip(connection->display()) >= 0);
        // The break is mended once, and nothing is lost.
        connection->flush();
        QTest::qWait(100);
        QCOMPARE(reconnected.count(), 1);
        QCOMPARE(lost.count(), 0);
    }

    void aCompositorThatGoesAwayLosesTheConnection() {
        FakeCompositor compositor({&wl_seat_interface});
        const auto connection = OpenConnectionAt(compositor.socketPath());
        QVERIFY(connection);
        QSignalSpy lost(connection.get(), &WaylandConnection::lost);
        QSignalSpy reconnected(connection.get(), &WaylandConnection::reconnected);
        compositor.stop();
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(lost.first().first().value<WaylandConnection::Loss>(),
                 WaylandConnection::Loss::CompositorEnded);
        QVERIFY(!connection->isConnected());
        QCOMPARE(reconnected.count(), 0);
    }

    // A compositor closes the connection of a client that falls behind
    // reading, and runs on: Tavo connects again, each time a little later
    // (a quarter of a second, then twice as long as the time before), and
    // gives up at the fourth connection in a row that breaks young.
    void aConnectionTheCompositorClosesIsMadeAgain_data() {
        QTest::addColumn<int>("closes");
        QTest::addColumn<int>("reconnects");
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("once") << 1 << 1 << false;
        QTest::newRow("three times") << 3 << 3 << false;
        QTest::newRow("each time") << 4 << 3 << true;
    }
    void aConnectionTheCompositorClosesIsMadeAgain() {
        QFETCH(int, closes);
        QFETCH(int, reconnects);
        QFETCH(bool, givenUp);
        FakeCompositor compositor({&wl_seat_interface, &zwlr_data_control_manager_v1_interface});
        QVERIFY(!compositor.socketPath().isEmpty());
        const auto connection = OpenConnectionAt(compositor.socketPath());
        QVERIFY(connection);
        QSignalSpy lost(connection.get(), &WaylandConnection::lost);
        QSignalSpy reconnected(connection.get(), &WaylandConnection::reconnected);
        for (int i = 1; i <= closes; ++i) {
            QElapsedTimer waited;
            waited.start();
            compositor.dropClients();
            QTRY_COMPARE(reconnected.count() + lost.count(), i);
            if (i < 4) QCOMPARE_GE(waited.elapsed(), 250 << (i - 1));
        }
        QCOMPARE(reconnected.count(), reconnects);
        QCOMPARE(connection->isConnected(), !givenUp);
        if (givenUp) {
            QCOMPARE(lost.count(), 1);
            QCOMPARE(lost.first().first().value<WaylandConnection::Loss>(),
                     WaylandConnection::Loss::KeptBreaking);
            return;
        }
        QCOMPARE(lost.count(), 0);
        QVERIFY(connection->globals().seat);
        QVERIFY(connection->globals().wlrDataControl);
        QVERIFY(wl_display_roundtrip(connection->display()) >= 0);
    }
};

TAVO_TEST_MAIN(TestWaylandConnection)
#include "test_wayland_connection.moc"
