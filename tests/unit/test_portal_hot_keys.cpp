// The global shortcut through the desktop portal, as far as it can be
// checked without a portal that offers GlobalShortcuts: what Tavo writes and
// reads, and what it does on a session bus that has no portal at all (the
// test desktop's own bus).

#include "platform/freedesktop/portal_hot_keys.h"
#include "platform/freedesktop/portal_messages.h"
#include "platform/loader.h"
#include "platform/x11/x11_hot_keys.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QRegularExpression>
#include <QSignalSpy>

// Keeps the last signal a connection of the test's own received.
class SignalCatcher : public QObject {
    Q_OBJECT
  public:
    // Empty until a signal arrives, which is how OverTheBus() tells silence from a message. A
    // later signal replaces an earlier one.
    std::optional<QDBusMessage> caught;
  public slots:
    // Has to be a slot taking the whole message: the bus connection finds it by its signature, and
    // the tests need the type and signature as well as the arguments.
    void catchSignal(const QDBusMessage& message) { caught = message; }
};

using Arguments = QList<QVariant>;

// A Response signal of a request with these arguments, as built.
QDBusMessage Response(const Arguments& arguments) {
    // Path, interface and member are the same for any arguments, so OverTheBus() can read from the
    // built message what it has to subscribe to.
    QDBusMessage response = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/tavo_1"),
        portal::RequestInterface, QStringLiteral("Response"));
    response.setArguments(arguments);
    return response;
}

// The same signal as another connection receives it over the session bus,
// its containers still packed; an invalid message when it does not arrive.
QDBusMessage OverTheBus(const Arguments& arguments) {
    const QDBusMessage sent = Response(arguments);
    QDBusConnection sender = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("test-receiver");
    // sessionBus() hands out one shared connection. The receiver opens another under its own name,
    // so that the message really passes through the bus and is packed and unpacked.
    QDBusConnection receiver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    SignalCatcher catcher;
    // Subscribing comes before sending, because the bus does not keep a signal for those who join
    // later. Naming the sender's unique name shuts out signals from other programs.
    receiver.connect(sender.baseService(), sent.path(), sent.interface(), sent.member(), &catcher,
                     SLOT(catchSignal(QDBusMessage)));
    // The wait runs the event loop, without which the slot would not be called. Its result is
    // dropped because the catcher tells the same.
    if (sender.send(sent)) (void)QTest::qWaitFor([&catcher] { return catcher.caught.has_value(); });
    // Frees the name for the next call; otherwise connectToBus() would hand back this connection
    // instead of opening a new one.
    QDBusConnection::disconnectFromBus(name);
    return catcher.caught.value_or(QDBusMessage());
}

class TestPortalHotKeys : public QObject {
    Q_OBJECT
  private slots:
    // For a malformed answer to travel the bus.
    void initTestCase() { qDBusRegisterMetaType<QMap<QString, QString>>(); }

    void triggerForAStoredKey_data() {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<std::optional<QString>>("trigger");
        // The codes do not follow the alphabet (8 is c, 9 is v, 38 is j), so a letter has to be
        // looked up and cannot be computed from its code.
        QTest::newRow("V") << 9 << std::optional(QStringLiteral("SHIFT+LOGO+v"));
        QTest::newRow("C") << 8 << std::optional(QStringLiteral("SHIFT+LOGO+c"));
        QTest::newRow("J") << 38 << std::optional(QStringLiteral("SHIFT+LOGO+j"));
        QTest::newRow("H") << 4 << std::optional(QStringLiteral("SHIFT+LOGO+h"));
        QTest::newRow("Y") << 16 << std::optional(QStringLiteral("SHIFT+LOGO+y"));
        QTest::newRow("no letter's") << 10 << std::optional<QString>();
        // A code below zero must give no trigger, just like a code that belongs to no letter.
        QTest::newRow("negative") << -1 << std::optional<QString>();
    }

    void triggerForAStoredKey() {
        QFETCH(int, keyCode);
        QFETCH(std::optional<QString>, trigger);
        QCOMPARE(portal::Trigger(keyCode), trigger);
    }

    void theShortcutAsksForItsKeys() {
        const portal::Shortcut v =
            portal::ShortcutFor(QStringLiteral("SHIFT+LOGO+v"), QStringLiteral("Open the shelf"));
        QCOMPARE(v.properties.value(QStringLiteral("preferred_trigger")).toString(),
                 QStringLiteral("SHIFT+LOGO+v"));
        QCOMPARE(v.properties.value(QStringLiteral("description")).toString(),
                 QStringLiteral("Open the shelf"));
        // Other keys are another shortcut, under an id the desktop accepts.
        const portal::Shortcut j = portal::ShortcutFor(QStringLiteral("SHIFT+LOGO+j"), {});
        QVERIFY(v.id != j.id);
        // The trigger cannot serve as the id as it stands: SHIFT+LOGO+v has capitals and plus
        // signs, which this pattern rules out.
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9_-]+$")).match(v.id).hasMatch());
    }

    // What the portal is sent arrives in the form its interface declares.
    void theBindingTravelsAsThePortalTakesIt() {
        // The bus library must know how to pack a Shortcut before one is sent; without this the
        // message could not be built.
        portal::RegisterTypes();
        const portal::Shortcut shortcut =
            portal::ShortcutFor(QStringLiteral("SHIFT+LOGO+v"), QStringLiteral("Open the shelf"));
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/1_4/t");
        // The arguments of the call travel in a signal instead. A message body is packed the same
        // way in both, so no portal is needed to receive it.
        const QDBusMessage arrived =
            OverTheBus(portal::BindArguments(session, shortcut, QStringLiteral("tavo_2")));
        // A session path, a list of shortcuts each with an id and its properties, a string, and a
        // dictionary of options. A mismatch ends the test here, so the indexing below stays within
        // four arguments.
        QCOMPARE(arrived.signature(), QStringLiteral("oa(sa{sv})sa{sv}"));
        const QList<QVariant> arguments = arrived.arguments();
        QCOMPARE(arguments[0].value<QDBusObjectPath>().path(), session);
        // Containers arrive packed and need qdbus_cast, while the object path above is a basic
        // type and can be read directly.
        const auto shortcuts = qdbus_cast<QList<portal::Shortcut>>(arguments[1]);
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts[0].id, shortcut.id);
        QCOMPARE(shortcuts[0].properties, shortcut.properties);
        QCOMPARE(qdbus_cast<QVariantMap>(arguments[3]).value(QStringLiteral("handle_token")),
                 QVariant(QStringLiteral("tavo_2")));
    }

    void objectsAreNamedBeforeTheCall_data() {
        QTest::addColumn<QString>("uniqueName");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("session");
        // The unique name loses its colon and its dot becomes an underscore, so :1.42 turns into
        // 1_42. Knowing the request's path beforehand lets a caller subscribe before it calls, so
        // that a quick answer is not missed.
        QTest::newRow("short name")
            << QStringLiteral(":1.42") << QStringLiteral("tavo_1f")
            << QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/tavo_1f")
            << QStringLiteral("/org/freedesktop/portal/desktop/session/1_42/tavo_1f");
        QTest::newRow("long name")
            << QStringLiteral(":1.1024") << QStringLiteral("tavo_abc")
            << QStringLiteral("/org/freedesktop/portal/desktop/request/1_1024/tavo_abc")
            << QStringLiteral("/org/freedesktop/portal/desktop/session/1_1024/tavo_abc");
        // Each dot has to be replaced, not just the first: :2.7.3 becomes 2_7_3.
        QTest::newRow("several dots")
            << QStringLiteral(":2.7.3") << QStringLiteral("t")
            << QStringLiteral("/org/freedesktop/portal/desktop/request/2_7_3/t")
            << QStringLiteral("/org/freedesktop/portal/desktop/session/2_7_3/t");
    }

    void objectsAreNamedBeforeTheCall() {
        QFETCH(QString, uniqueName);
        QFETCH(QString, token);
        QFETCH(QString, request);
        QFETCH(QString, session);
        QCOMPARE(portal::RequestPath(uniqueName, token), request);
        QCOMPARE(portal::SessionPath(uniqueName, token), session);
    }

    void tokensAreFreshPathElements() {
        const QString first = portal::NewToken();
        const QString second = portal::NewToken();
        QVERIFY(first != second);
        // A token becomes the last element of an object path, where D-Bus takes only letters,
        // digits and underscores. The hyphen that a shortcut's id may hold is not allowed here.
        for (const QString& token : {first, second})
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+$")).match(token).hasMatch(),
                     qPrintable(token));
    }

    void portalAnswersAreRead_data() {
        // A row without an outcome stands for a message that must be rejected as a whole. Its
        // session column is then not compared.
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<std::optional<portal::Outcome>>("outcome");
        QTest::addColumn<std::optional<QString>>("session");
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/session/1_42/tavo_1");
        const auto results = [](const QVariant& handle) {
            return QVariantMap{{QStringLiteral("session_handle"), handle}};
        };
        const std::optional<portal::Outcome> unreadable;
        // The code is written 0u because the reader wants an unsigned number. The session is
        // accepted as text here and as an object path in the next row.
        QTest::newRow("granted, session as text")
            << Arguments{0u, results(path)} << std::optional(portal::Outcome::Granted)
            << std::optional(path);
        QTest::newRow("granted, session as object path")
            << Arguments{0u, results(QVariant::fromValue(QDBusObjectPath(path)))}
            << std::optional(portal::Outcome::Granted) << std::optional(path);
        // A missing or unusable session does not undo the grant. This row and the next two still
        // read as Granted and only lack a handle.
        QTest::newRow("granted, no session")
            << Arguments{0u, QVariantMap()} << std::optional(portal::Outcome::Granted)
            << std::optional<QString>();
        QTest::newRow("granted, session a number")
            << Arguments{0u, results(7)} << std::optional(portal::Outcome::Granted)
            << std::optional<QString>();
        // The text has no leading slash, so it cannot be an object path and is not passed on as a
        // session.
        QTest::newRow("granted, session no path")
            << Arguments{0u, results(QStringLiteral("tavo_1"))}
            << std::optional(portal::Outcome::Granted) << std::optional<QString>();
        QTest::newRow("cancelled by the user")
            << Arguments{1u, QVariantMap()} << std::optional(portal::Outcome::Cancelled)
            << std::optional<QString>();
        QTest::newRow("ended otherwise")
            << Arguments{2u, QVariantMap()} << std::optional(portal::Outcome::Ended)
            << std::optional<QString>();
        // The codes 0, 1 and 2 have outcomes. Any other is unreadable, rather than being counted
        // as one of the known endings.
        QTest::newRow("unknown code")
            << Arguments{3u, QVariantMap()} << unreadable << std::optional<QString>();
        // The value is that of a grant but the type is a signed integer, and the type alone is
        // enough to reject it.
        QTest::newRow("signed code")
            << Arguments{0, results(path)} << unreadable << std::optional<QString>();
        QTest::newRow("code as text") << Arguments{QStringLiteral("0"), results(path)} << unreadable
                                      << std::optional<QString>();
        QTest::newRow("results as text")
            << Arguments{0u, path} << unreadable << std::optional<QString>();
        // A dictionary from text to text looks similar but is not one from text to variants. It
        // can be sent at all only because initTestCase() registers the type.
        QTest::newRow("results of other values")
            << Arguments{0u, QVariant::fromValue(
                                 QMap<QString, QString>{{QStringLiteral("session_handle"), path}})}
            << unreadable << std::optional<QString>();
        // This row and the two after it fix the number of arguments at exactly two: one, none and
        // three are all unreadable.
        QTest::newRow("code alone") << Arguments{0u} << unreadable << std::optional<QString>();
        QTest::newRow("nothing") << Arguments{} << unreadable << std::optional<QString>();
        QTest::newRow("one too many")
            << Arguments{0u, results(path), 1u} << unreadable << std::optional<QString>();
    }

    // Each answer as built here, and as it arrives from another connection
    // over the session bus, where its dictionary comes still packed.
    void portalAnswersAreRead() {
        QFETCH(Arguments, arguments);
        QFETCH(std::optional<portal::Outcome>, outcome);
        QFETCH(std::optional<QString>, session);
        const QDBusMessage arrived = OverTheBus(arguments);
        // Needed for the rows that expect no outcome: a signal that got lost would leave an
        // invalid message, which is unreadable too, and they would pass without testing anything.
        QCOMPARE(arrived.type(), QDBusMessage::SignalMessage);
        for (const QDBusMessage& message : {Response(arguments), arrived}) {
            const std::optional<portal::Response> read = portal::ReadResponse(message);
            QCOMPARE(read.has_value(), outcome.has_value());
            // The line above has made sure that both are present or both absent, so past this
            // point either can be dereferenced.
            if (!read) continue;
            QCOMPARE(read->outcome, *outcome);
            QCOMPARE(portal::SessionHandle(read->results), session);
        }
    }

    // The test desktop's session bus has no portal, as a desktop without one
    // (or with one too old for shortcuts). The X11 grab then fires only while
    // an X11 window has the focus on a Wayland desktop, and the platform says so.
    void withoutThePortalTheX11GrabServes_data() {
        QTest::addColumn<platform::Session>("session");
        QTest::addColumn<bool>("everywhere");
        QTest::newRow("Wayland session") << platform::Session::Wayland << false;
        QTest::newRow("X11 session") << platform::Session::X11 << true;
    }

    void withoutThePortalTheX11GrabServes() {
        QFETCH(platform::Session, session);
        QFETCH(bool, everywhere);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!PortalHotKeys::open());
        // No compositor answers there: the clipboard comes through XWayland.
        const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray savedX11 = qgetenv("DISPLAY");
        qputenv("WAYLAND_DISPLAY", "tavo-test-no-compositor");
        qputenv("DISPLAY", ":0");
        const std::unique_ptr<platform::Platform> loaded = platform::LoadPlatform(session);
        qputenv("WAYLAND_DISPLAY", savedWayland);
        qputenv("DISPLAY", savedX11);
        QVERIFY(loaded);
        QVERIFY(qobject_cast<X11HotKeys*>(&loaded->hotKeys()));
        QCOMPARE(loaded->capabilities().grabsShortcutEverywhere, everywhere);
    }

    // A portal call that fails (here: no portal answers the bus) is a refusal
    // the program hears of, for the registration still wanted and no other.
    void aCallNoPortalTakesIsRefused() {
        // Built directly, because open() gives no object on a bus without a portal.
        PortalHotKeys hotKeys;
        QSignalSpy refused(&hotKeys, &platform::HotKeys::refused);
        // A key without a trigger is turned down at once: there is no handle, and so no later
        // signal either.
        QVERIFY(!hotKeys.registerHotKey(10, QStringLiteral("no letter")));

        // The handle comes back before the portal's answer is known. Success here means only that
        // the request is under way; a failure follows through the refused signal.
        const std::optional<int> released = hotKeys.registerHotKey(8, QStringLiteral("stack"));
        QVERIFY(released);
        // Released before the event loop has run again, so the failure of this registration
        // arrives when nobody wants it any more and must be dropped.
        hotKeys.unregisterHotKey(*released);
        const std::optional<int> wanted = hotKeys.registerHotKey(9, QStringLiteral("shelf"));
        // A fresh handle keeps a late answer to the released registration from being taken for one
        // to this.
        QVERIFY(wanted && wanted != released);
        // Runs the event loop until the failed call has been reported or the time is up.
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(0).toInt(), *wanted);
        // Releasing a refused handle afterwards does nothing.
        hotKeys.unregisterHotKey(*wanted);
        // Gives a further signal the chance to arrive. The count staying at one shows that neither
        // the released registration nor this release was reported.
        QCoreApplication::processEvents();
        QCOMPARE(refused.size(), 1);
    }
};

// The include below holds the meta-object code for both classes here: the test's slots, and the
// catcher's slot that the bus connection looks up by name.
TAVO_TEST_MAIN(TestPortalHotKeys)
#include "test_portal_hot_keys.moc"
