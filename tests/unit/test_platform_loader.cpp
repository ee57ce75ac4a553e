// The one place that decides which desktop Tavo runs on: the session the
// environment names, the Qt plugin for Tavo's windows there, and the
// platform of no desktop at all.

#include "fake_platform.h"
#include "platform/loader.h"
#include "platform/pasteboard_types.h"
#include "test_support.h"

#include <optional>

namespace {

// Sets an environment variable for one scope (unset when value is empty),
// and puts back what it was.
class EnvironmentValue {
  public:
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
        set(value);
    }
    ~EnvironmentValue() { had_ ? qputenv(name_, before_) : qunsetenv(name_); }

  private:
    void set(const QByteArray& value) {
        value.isEmpty() ? qunsetenv(name_) : qputenv(name_, value);
    }

    const char* name_;
    bool had_;
    QByteArray before_;
};

} // namespace

class TestPlatformLoader : public QObject {
    Q_OBJECT
  private slots:
    void theSessionFollowsTheEnvironment_data() {
        QTest::addColumn<QByteArray>("asked"); // TAVO_PLATFORM
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<platform::Session>("session");
        QTest::addColumn<QByteArray>("plugin");
        using platform::Session;
        QTest::newRow("an X server") << QByteArray() << QByteArray() << QByteArray(":0") << true
                                     << Session::X11 << QByteArray("xcb");
        QTest::newRow("Wayland with XWayland")
            << QByteArray() << QByteArray("wayland-0") << QByteArray(":0") << true
            << Session::Wayland << QByteArray("xcb");
        QTest::newRow("Wayland alone")
            << QByteArray() << QByteArray("wayland-0") << QByteArray() << true << Session::Wayland
            << QByteArray("wayland;offscreen");
        QTest::newRow("no display") << QByteArray() << QByteArray() << QByteArray() << false
                                    << Session::None << QByteArray();
        QTest::newRow("X11 asked for on Wayland")
            << QByteArray("x11") << QByteArray("wayland-0") << QByteArray(":0") << true
            << Session::X11 << QByteArray("xcb");
        QTest::newRow("Wayland asked for")
            << QByteArray("wayland") << QByteArray() << QByteArray(":0") << true << Session::Wayland
            << QByteArray("xcb");
        QTest::newRow("none asked for on a desktop")
            << QByteArray("none") << QByteArray("wayland-0") << QByteArray(":0") << true
            << Session::None << QByteArray("offscreen");
        QTest::newRow("an unknown platform asked for")
            << QByteArray("mir") << QByteArray() << QByteArray(":0") << false << Session::None
            << QByteArray();
    }
    void theSessionFollowsTheEnvironment() {
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(bool, chosen);
        QFETCH(platform::Session, session);
        QFETCH(QByteArray, plugin);
        const EnvironmentValue askedFor("TAVO_PLATFORM", asked);
        const EnvironmentValue waylandDisplay("WAYLAND_DISPLAY", wayland);
        const EnvironmentValue x11Display("DISPLAY", x11);
        const std::optional<platform::Session> found = platform::ChooseSession();
        QCOMPARE(found.has_value(), chosen);
        if (!found) return;
        QCOMPARE(*found, session);
        QCOMPARE(platform::QtPlatformPlugin(*found), plugin);
    }

    // With no desktop, every service answers that it has nothing, and none
    // claims to do what it cannot; Tavo's own copies still read back.
    void withoutADesktopNothingIsPromised() {
        const std::unique_ptr<platform::Platform> none =
            platform::LoadPlatform(platform::Session::None);
        QVERIFY(none);
        QCOMPARE(none->capabilities(), platform::Capabilities());

        platform::Clipboard& clipboard = none->clipboard();
        const qint64 before = clipboard.changeCount();
        clipboard.writeString(QStringLiteral("kept"), false);
        QCOMPARE(clipboard.changeCount(), before + 1);
        QCOMPARE(clipboard.string(PasteboardType::String), QStringLiteral("kept"));
        QVERIFY(!clipboard.writePrimary({{{PasteboardType::String, "kept"}}}));

        QVERIFY(!none->workspace().activeApp());
        QVERIFY(!none->hotKeys().registerHotKey(9, QStringLiteral("Open")));
        QCOMPARE(none->keychain().write(QStringLiteral("s"), QStringLiteral("a"), "secret"),
                 platform::KeychainStore::NoKeyring);
        QCOMPARE(none->keychain().read(QStringLiteral("s"), QStringLiteral("a")).outcome,
                 platform::KeychainSecret::Outcome::Absent);
        const platform::AutostartChange login = none->autostart().enable();
        QVERIFY(!login.done);
        QVERIFY(!login.reason.isEmpty());
        QCOMPARE(none->autostart().status(), platform::AutostartStatus::NotRegistered);
        QVERIFY(!none->keySender().sendPaste({}));
        QVERIFY(none->keySender().requestPermission().has_value());
        std::optional<platform::ScreenPictures> pictures;
        none->screens().grab([&](const platform::ScreenPictures& given) { pictures = given; });
        QTRY_VERIFY(pictures.has_value());
        QVERIFY(pictures->byId.isEmpty());
        QVERIFY(pictures->refusal.has_value());
        QVERIFY(!none->textRecognizer().recognize(PngOf(8, 8, Qt::black)));
        bool fetched = false;
        std::optional<platform::LinkPreview> preview;
        none->linkMetadata().fetch(QUrl(QStringLiteral("https://example.org/")),
                                   [&](std::optional<platform::LinkPreview> given) {
                                       fetched = true;
                                       preview = given;
                                   });
        QVERIFY(!fetched); // later, as from a real fetch
        QTRY_VERIFY(fetched);
        QVERIFY(!preview);
    }

    // The services that are not the desktop's serve whatever desktop loads.
    void theServicesGivenServe() {
        auto recognizer = std::make_unique<FakeTextRecognizer>();
        auto links = std::make_unique<FakeLinkMetadata>();
        const platform::TextRecognizer* givenRecognizer = recognizer.get();
        const platform::LinkMetadata* givenLinks = links.get();
        const std::unique_ptr<platform::Platform> none = platform::LoadPlatform(
            platform::Session::None, {std::move(recognizer), std::move(links)});
        QCOMPARE(&none->textRecognizer(), givenRecognizer);
        QCOMPARE(&none->linkMetadata(), givenLinks);
    }

    // A Wayland desktop whose compositor does not answer, with no XWayland
    // either, leaves no clipboard to read: no platform.
    void waylandWithNoClipboardLoadsNothing() {
        const EnvironmentValue waylandDisplay("WAYLAND_DISPLAY", "tavo-test-no-compositor");
        const EnvironmentValue x11Display("DISPLAY", QByteArray());
        QVERIFY(!platform::LoadPlatform(platform::Session::Wayland));
    }
};

TAVO_TEST_MAIN(TestPlatformLoader)
#include "test_platform_loader.moc"
