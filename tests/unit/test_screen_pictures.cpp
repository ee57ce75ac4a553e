// How the monitors' pictures are read on a Wayland desktop, apart from the
// compositor that gives them: a shared-memory buffer in the layouts
// compositors use, a portal's picture of the whole desktop, and what each of
// a portal's answers (played by the test on the session bus) means for Snipe.

#include "fake_platform.h"
#include "platform/freedesktop/portal_messages.h"
#include "platform/freedesktop/portal_screens.h"
#include "platform/wayland/shm_picture.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryFile>

#include <wayland-client-protocol.h>

#include <cstring>

using Arguments = QList<QVariant>;

// The desktop portal's Screenshot, played by the test on a bus connection of
// its own under the portal's name for as long as it lives. It answers each
// call as told: with the request's Response signal carrying these arguments,
// or with an error of this name.
class FakeScreenshotPortal : public QDBusVirtualObject {
  public:
    FakeScreenshotPortal(Arguments response, QString error)
        : response_(std::move(response)), error_(std::move(error)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, Name)) {
        serving_ = bus_.registerVirtualObject(portal::ObjectPath, this) &&
                   bus_.registerService(portal::Service);
    }
    ~FakeScreenshotPortal() override {
        bus_.unregisterService(portal::Service);
        bus_.unregisterObject(portal::ObjectPath);
        QDBusConnection::disconnectFromBus(Name);
    }
    bool serving() const { return serving_; }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        if (call.interface() != u"org.freedesktop.portal.Screenshot" ||
            call.member() != u"Screenshot") {
            bus.send(call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("none")));
            return true;
        }
        if (!error_.isEmpty()) {
            bus.send(call.createErrorReply(error_, QStringLiteral("as told")));
            return true;
        }
        // The request object the portal names after the caller and its token.
        const auto options = qdbus_cast<QVariantMap>(call.arguments().value(1));
        const QString request = portal::RequestPath(
            call.service(), options.value(QStringLiteral("handle_token")).toString());
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, portal::RequestInterface,
                                                           QStringLiteral("Response"));
        response.setArguments(response_);
        bus.send(response);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

  private:
    static inline const QString Name = QStringLiteral("fake-screenshot-portal");
    Arguments response_;
    QString error_;
    QDBusConnection bus_;
    bool serving_ = false;
};

class TestScreenPictures : public QObject {
    Q_OBJECT
  private slots:
    // A 2×2 buffer with a red pixel top left and a blue one bottom right, the
    // rest green, written as each format lays out its bytes, with padding at
    // the end of each row; the alpha bytes are zero, as some compositors leave them.
    void shmLayouts_data() {
        QTest::addColumn<uint32_t>("format");
        QTest::addColumn<bool>("redFirst");
        QTest::addColumn<bool>("yInverted");
        for (const bool inverted : {false, true}) {
            const char* order = inverted ? ", bottom row first" : "";
            QTest::addRow("XRGB8888%s", order)
                << uint32_t(WL_SHM_FORMAT_XRGB8888) << false << inverted;
            QTest::addRow("ARGB8888%s", order)
                << uint32_t(WL_SHM_FORMAT_ARGB8888) << false << inverted;
            QTest::addRow("XBGR8888%s", order)
                << uint32_t(WL_SHM_FORMAT_XBGR8888) << true << inverted;
            QTest::addRow("ABGR8888%s", order)
                << uint32_t(WL_SHM_FORMAT_ABGR8888) << true << inverted;
        }
    }
    void shmLayouts() {
        QFETCH(uint32_t, format);
        QFETCH(bool, redFirst);
        QFETCH(bool, yInverted);
        const ShmLayout layout{format, 2, 2, 12, yInverted};
        QCOMPARE(ShmBufferSize(layout), qsizetype(24));
        QByteArray bytes(24, '\x55');
        const auto put = [&](int x, int y, uchar r, uchar g, uchar b) {
            const int row = yInverted ? 1 - y : y;
            const uchar pixel[4] = {redFirst ? r : b, g, redFirst ? b : r, 0};
            std::memcpy(bytes.data() + row * 12 + x * 4, pixel, 4);
        };
        put(0, 0, 255, 0, 0);
        put(1, 0, 0, 255, 0);
        put(0, 1, 0, 255, 0);
        put(1, 1, 0, 0, 255);
        const QImage picture =
            ShmPicture(reinterpret_cast<const uchar*>(bytes.constData()), layout);
        QCOMPARE(picture.size(), QSize(2, 2));
        QCOMPARE(picture.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(picture.pixel(1, 0), qRgb(0, 255, 0));
        QCOMPARE(picture.pixel(0, 1), qRgb(0, 255, 0));
        QCOMPARE(picture.pixel(1, 1), qRgb(0, 0, 255));
    }

    // Descriptions no buffer is made for, so no picture is read from one.
    void impossibleLayoutsAreRefused_data() {
        QTest::addColumn<uint32_t>("format");
        QTest::addColumn<uint32_t>("width");
        QTest::addColumn<uint32_t>("height");
        QTest::addColumn<uint32_t>("stride");
        const uint32_t xrgb = WL_SHM_FORMAT_XRGB8888;
        QTest::newRow("16-bit format") << uint32_t(WL_SHM_FORMAT_RGB565) << 2u << 2u << 8u;
        QTest::newRow("no width") << xrgb << 0u << 2u << 8u;
        QTest::newRow("no height") << xrgb << 2u << 0u << 8u;
        QTest::newRow("stride shorter than a row") << xrgb << 2u << 2u << 7u;
        QTest::newRow("wider than any monitor") << xrgb << 100000u << 1u << 400000u;
        QTest::newRow("past a pool's 32-bit size") << xrgb << 16384u << 16384u << 262144u;
    }
    void impossibleLayoutsAreRefused() {
        QFETCH(uint32_t, format);
        QFETCH(uint32_t, width);
        QFETCH(uint32_t, height);
        QFETCH(uint32_t, stride);
        const ShmLayout layout{format, width, height, stride, false};
        QVERIFY(!ShmBufferSize(layout));
        const uchar nothing[8] = {};
        QVERIFY(ShmPicture(nothing, layout).isNull());
    }

    void portalRequestPath() {
        QCOMPARE(PortalRequestPath(QStringLiteral(":1.42"), QStringLiteral("tavo7")),
                 QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/tavo7"));
    }

    // Two monitors, the right one lower and at twice the density in the
    // portal's picture as well: each gets its own rectangle of it.
    void desktopPictureIsSplitByScreen() {
        const QList<platform::ScreenInfo> screens{{QStringLiteral("A"), QRect(0, 0, 100, 50), 2},
                                                  {QStringLiteral("B"), QRect(100, 20, 60, 40), 2}};
        QImage desktop(320, 120, QImage::Format_RGB32);
        desktop.fill(Qt::black);
        desktop.setPixel(0, 0, qRgb(255, 0, 0));
        desktop.setPixel(199, 99, qRgb(0, 255, 0));
        desktop.setPixel(200, 40, qRgb(0, 0, 255));
        desktop.setPixel(319, 119, qRgb(255, 255, 0));
        const QMap<QString, QImage> parts = SplitDesktopPicture(desktop, screens);
        QCOMPARE(parts.value(QStringLiteral("A")).size(), QSize(200, 100));
        QCOMPARE(parts.value(QStringLiteral("B")).size(), QSize(120, 80));
        QCOMPARE(parts.value(QStringLiteral("A")).pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(parts.value(QStringLiteral("A")).pixel(199, 99), qRgb(0, 255, 0));
        QCOMPARE(parts.value(QStringLiteral("B")).pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(parts.value(QStringLiteral("B")).pixel(119, 79), qRgb(255, 255, 0));
        QVERIFY(SplitDesktopPicture(QImage(), screens).isEmpty());
    }

    // The portal's picture is removed from a temporary place only.
    void onlyTemporaryFilesAreRemoved() {
        QTemporaryFile temporary;
        QVERIFY(temporary.open());
        QVERIFY(IsTemporaryFile(temporary.fileName()));
        QVERIFY(!IsTemporaryFile(QDir::home().filePath(QStringLiteral("Pictures/shot.png"))));
        QVERIFY(!IsTemporaryFile(QStringLiteral("/tmpfiles/shot.png")));
    }

    // How the portal ends a request, or fails the call, is what Snipe tells
    // the user: a refusal is the user's to lift in the desktop's settings; a
    // failure is the desktop's, and worth another try.
    void thePortalsAnswerIsToldApart_data() {
        QTest::addColumn<Arguments>("response");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::optional<QString>>("said");
        const QString picture = QDir::temp().filePath(QStringLiteral("tavo-portal-shot.png"));
        const QVariantMap shot{
            {QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded)}};
        const QString failed = ScreenshotFailedMessage();
        QTest::newRow("granted") << Arguments{0u, shot} << QString() << std::optional<QString>();
        QTest::newRow("the user said no") << Arguments{1u, QVariantMap()} << QString()
                                          << std::optional(ScreenshotRefusedMessage());
        QTest::newRow("the back end failed")
            << Arguments{2u, QVariantMap()} << QString() << std::optional(failed);
        QTest::newRow("an end of no known kind")
            << Arguments{3u, QVariantMap()} << QString() << std::optional(failed);
        QTest::newRow("an answer past reading")
            << Arguments{QStringLiteral("1"), QVariantMap()} << QString() << std::optional(failed);
        QTest::newRow("the call failed")
            << Arguments{} << QStringLiteral("org.freedesktop.portal.Error.Failed")
            << std::optional(failed);
        QTest::newRow("the back end never answered the portal")
            << Arguments{} << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
            << std::optional(failed);
        QTest::newRow("the call refused")
            << Arguments{} << QStringLiteral("org.freedesktop.portal.Error.NotAllowed")
            << std::optional(ScreenshotRefusedMessage());
        QTest::newRow("a portal without screenshots")
            << Arguments{} << QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")
            << std::optional(NoScreenSourceMessage());
    }

    void thePortalsAnswerIsToldApart() {
        QFETCH(Arguments, response);
        QFETCH(QString, error);
        QFETCH(std::optional<QString>, said);
        // The picture a granting portal leaves in a temporary place.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QString picture = QDir::temp().filePath(QStringLiteral("tavo-portal-shot.png"));
        QImage desktop(screen.size(), QImage::Format_RGB32);
        desktop.fill(Qt::darkCyan);
        QVERIFY(desktop.save(picture));
        const auto removed = qScopeGuard([picture] { QFile::remove(picture); });

        FakeScreenshotPortal portal(response, error);
        QVERIFY(portal.serving());
        auto monitor = std::make_unique<FakeScreens>();
        monitor->monitors = {{QStringLiteral("one"), screen, 1}};
        PortalScreens screens(std::move(monitor));
        std::optional<platform::ScreenPictures> given;
        screens.grab([&given](const platform::ScreenPictures& pictures) { given = pictures; });
        QTRY_VERIFY_WITH_TIMEOUT(given.has_value(), 10000);
        QCOMPARE(given->refusal, said);
        if (said) {
            QVERIFY(given->byId.isEmpty());
            return;
        }
        QCOMPARE(given->byId.size(), 1);
        QCOMPARE(given->byId.first().size(), screen.size());
        QCOMPARE(given->byId.first().pixelColor(0, 0), QColor(Qt::darkCyan));
        QVERIFY(!QFile::exists(picture));
    }

    // The test desktop runs no portal: Snipe says what to install.
    void withoutAPortalSnipeSaysWhatToInstall() {
        PortalScreens screens(std::make_unique<FakeScreens>());
        std::optional<platform::ScreenPictures> given;
        screens.grab([&given](const platform::ScreenPictures& pictures) { given = pictures; });
        QTRY_VERIFY_WITH_TIMEOUT(given.has_value(), 10000);
        QVERIFY(given->byId.isEmpty());
        QCOMPARE(given->refusal, NoScreenSourceMessage());
    }
};

TAVO_TEST_MAIN(TestScreenPictures)
#include "test_screen_pictures.moc"
