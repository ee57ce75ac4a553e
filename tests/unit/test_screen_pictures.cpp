// How the monitors' pictures are read on a Wayland desktop, apart from the
// compositor or the portal that gives them: a shared-memory buffer in the
// layouts compositors use, and a portal's picture of the whole desktop.

#include "fake_platform.h"
#include "platform/linux/portal_screens.h"
#include "platform/wayland/shm_picture.h"
#include "test_support.h"

#include <QTemporaryFile>

#include <wayland-client-protocol.h>

#include <cstring>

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

    // The test desktop runs no portal: Snipe says what to install.
    void withoutAPortalSnipeSaysWhatToInstall() {
        FakeStatusItem tray; // no part of these pictures
        PortalScreens screens(tray);
        std::optional<platform::ScreenPictures> given;
        screens.grab([&given](const platform::ScreenPictures& pictures) { given = pictures; });
        QTRY_VERIFY_WITH_TIMEOUT(given.has_value(), 10000);
        QVERIFY(given->byId.isEmpty());
        QCOMPARE(given->refusal, NoScreenSourceMessage());
    }
};

TAVO_TEST_MAIN(TestScreenPictures)
#include "test_screen_pictures.moc"
