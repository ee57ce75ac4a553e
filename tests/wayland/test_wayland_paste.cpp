// Pasting through Tavo's virtual keyboard on headless sway, into a native
// Wayland window (paste_probe) that has the focus; wl-copy puts the text on
// the clipboard as another program would.

#include "fake_compositor.h"
#include "platform/pasteboard_types.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_key_sender.h"
#include "platform/wayland/wayland_toplevels.h"
#include "test_support.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wayland_desktop.h"

#include <QProcess>
#include <QSignalSpy>

#include <wayland-client.h>

namespace {

constexpr int WindowTimeoutMs = 10000;

// What another program pastes from the clipboard, or with --primary from
// the primary selection; empty when nobody offers anything. Events are
// handled meanwhile: what is pasted may be the test's own offer.
QByteArray pasted(const QStringList& arguments = {}) {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"),
                QStringList{QStringLiteral("--no-newline")} + arguments);
    if (!QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, 5000)) {
        paste.kill();
        paste.waitForFinished();
    }
    return paste.readAllStandardOutput();
}

} // namespace

class TestWaylandPaste : public QObject {
    Q_OBJECT
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandToplevels> toplevels;
    // Made before any window, as Tavo's is at launch: one for the whole run.
    std::unique_ptr<WaylandKeySender> keys;

  private slots:
    void initTestCase() {
        connection = WaylandConnection::open();
        QVERIFY(connection);
        toplevels = WaylandToplevels::bind(*connection);
        QVERIFY(toplevels);
        keys = std::make_unique<WaylandKeySender>(*connection);
        QVERIFY(keys->canSendKeys());
        QCOMPARE(keys->requestPermission(), std::nullopt);
    }

    void cleanupTestCase() {
        keys.reset();
        toplevels.reset();
    }

    // The keystroke suits the app: a terminal takes Ctrl+Shift+V, which a
    // line edit does not treat as a paste; xterm takes Shift+Insert, which a
    // line edit pastes the clipboard with.
    void thePasteKeysSuitTheApp_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<QString>("keystroke");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("an editor") << "org.example.Probe"
                                   << "org.example.Probe"
                                   << "Ctrl+V"
                                   << "pasted by Tavo";
        QTest::newRow("a terminal") << "foot"
                                    << "foot"
                                    << "Ctrl+Shift+V"
                                    << "";
        QTest::newRow("a terminal that pastes the selection") << "org.example.Probe"
                                                              << "debian-xterm"
                                                              << "Shift+Ins"
                                                              << "pasted by Tavo";
    }
    void thePasteKeysSuitTheApp() {
        QFETCH(QString, appId);
        QFETCH(QString, desktopId);
        QFETCH(QString, keystroke);
        QFETCH(QString, pasted);
        AppWindow probe(appId);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, appId), WindowTimeoutMs);
        QVERIFY(WlCopy("pasted by Tavo"));
        platform::RunningApp app;
        app.desktopId = desktopId;
        QVERIFY(keys->sendPaste(app));
        QTRY_COMPARE_WITH_TIMEOUT(probe.reports(QStringLiteral("KEY:")), QStringList{keystroke},
                                  WindowTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), pasted, WindowTimeoutMs);
        // Nothing is left held: the next paste is the same keystroke again.
        QVERIFY(keys->sendPaste(app));
        QTRY_COMPARE_WITH_TIMEOUT(probe.reports(QStringLiteral("KEY:")),
                                  (QStringList{keystroke, keystroke}), WindowTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), pasted.isEmpty() ? pasted : pasted + pasted,
                                  WindowTimeoutMs);
    }

    // The keys go where the focus is: to the window given the focus back
    // after another took it, not to the other one.
    void aPasteLandsInTheWindowGivenTheFocusBack() {
        AppWindow first(QStringLiteral("org.example.First"));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, QStringLiteral("org.example.First")),
                                 WindowTimeoutMs);
        const quint64 window = toplevels->active()->id;
        AppWindow second(QStringLiteral("org.example.Second"));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, QStringLiteral("org.example.Second")),
                                 WindowTimeoutMs);
        QVERIFY(toplevels->activate(window));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, QStringLiteral("org.example.First")),
                                 WindowTimeoutMs);
        QVERIFY(WlCopy("back in front"));
        QVERIFY(keys->sendPaste({}));
        QTRY_COMPARE_WITH_TIMEOUT(first.last(), QStringLiteral("back in front"), WindowTimeoutMs);
        QCOMPARE(second.last(QStringLiteral("KEY:")), QString());
    }

    // What a terminal's Shift+Insert pastes, set through data control while
    // the clipboard stays as another program left it.
    void thePrimarySelectionIsSetApartFromTheClipboard() {
        const auto clipboard = WaylandClipboard::open(*connection);
        QVERIFY(clipboard);
        QVERIFY(WlCopy("copied by another program"));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->string(PasteboardType::String),
                                  QStringLiteral("copied by another program"), WindowTimeoutMs);
        const qint64 changes = clipboard->changeCount();
        QVERIFY(clipboard->writePrimary({{{PasteboardType::String, "selected by Tavo"}}}));
        QTRY_COMPARE_WITH_TIMEOUT(pasted({QStringLiteral("--primary")}),
                                  QByteArray("selected by Tavo"), WindowTimeoutMs);
        QCOMPARE(pasted(), QByteArray("copied by another program"));
        QCOMPARE(clipboard->changeCount(), changes);
    }

    // The compositor closed the connection and runs on: the task list of
    // the new one sees a window open, and the keyboard made on it pastes there.
    void aMendedConnectionSeesWindowsAndSendsKeys() {
        QSignalSpy reconnected(connection.get(), &WaylandConnection::reconnected);
        MakeAProtocolError(*connection);
        QTRY_COMPARE(reconnected.count(), 1);
        AppWindow probe(QStringLiteral("org.example.Mended"));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, QStringLiteral("org.example.Mended")),
                                 WindowTimeoutMs);
        QVERIFY(keys->canSendKeys());
        QVERIFY(WlCopy("pasted after the break"));
        QVERIFY(keys->sendPaste({}));
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), QStringLiteral("pasted after the break"),
                                  WindowTimeoutMs);
    }

    // The compositor went away: no keys, and the user is told why.
    void aLostCompositorSendsNoKeys() {
        FakeCompositor compositor({&wl_seat_interface, &zwp_virtual_keyboard_manager_v1_interface});
        QVERIFY(!compositor.socketPath().isEmpty());
        const auto lost = OpenConnectionAt(compositor.socketPath());
        QVERIFY(lost);
        WaylandKeySender sender(*lost);
        QVERIFY(sender.canSendKeys());
        compositor.stop();
        QTRY_VERIFY(!lost->isConnected());
        QVERIFY(!sender.canSendKeys());
        QVERIFY(!sender.sendPaste({}));
        const auto why = sender.requestPermission();
        QVERIFY(why);
        QVERIFY(why->contains(u"Ctrl+V"));
    }
};

TAVO_TEST_MAIN(TestWaylandPaste)
#include "test_wayland_paste.moc"
