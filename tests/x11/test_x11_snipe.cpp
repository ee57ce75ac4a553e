// Snipe in the real tavo program on a real X server: chosen from the tray
// menu, a rectangle dragged over another program's text puts that text on the
// clipboard and in the history, and the screengrab on the Desktop.

#include "history/clip.h"
#include "tavo_process.h"
#include "test_support.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

namespace {

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // Tavo is another process: waiting here blocks nothing it needs.
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

bool xrandr(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0;
}

// Whether the screen shows the widget where it is, as the widget draws itself.
bool onScreenAsDrawn(QWidget& widget) {
    const QPoint at = widget.mapToGlobal(QPoint(0, 0));
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) return false;
    const QImage shown =
        screen
            ->grabWindow(0, at.x() - screen->geometry().x(), at.y() - screen->geometry().y(),
                         widget.width(), widget.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    return shown == widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestX11Snipe : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QProcess tavo;
    QLabel words;

    QString desktop() const { return home.path() + QStringLiteral("/Desktop"); }

    void startTavo() { QVERIFY(StartTavo(tavo, home.path())); }

    void stopTavo() {
        tavo.terminate();
        QVERIFY(tavo.waitForFinished(5000));
    }

    // Drags over the text and waits for it on the clipboard; the PNG saved.
    QImage snipeWords(const QString& expected) {
        const QRect text = QRect(words.mapToGlobal(QPoint(0, 0)), words.size());
        const QPoint from = text.topLeft() + QPoint(8, 8);
        const QPoint to = text.bottomRight() - QPoint(8, 8);
        const QStringList before = QDir(desktop()).entryList(QDir::Files);
        if (!xdotool({QStringLiteral("mousemove"), QString::number(from.x()),
                      QString::number(from.y()), QStringLiteral("mousedown"),
                      QStringLiteral("1")}) ||
            !xdotool({QStringLiteral("mousemove"), QString::number(to.x() - 50),
                      QString::number(to.y() - 10)}) ||
            !xdotool(
                {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())}) ||
            !xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}))
            return {};
        if (!QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == expected; },
                             10000))
            return {};
        QStringList after = QDir(desktop()).entryList(QDir::Files);
        for (const QString& name : before)
            after.removeOne(name);
        if (after.size() != 1 || !after.first().startsWith(QStringLiteral("Tavo Snipe ")))
            return {};
        const QImage grab(QDir(desktop()).filePath(after.first()));
        return grab.size() == QSize(to.x() - from.x(), to.y() - from.y()) ? grab : QImage();
    }

    // Right-clicks the tray icon, then picks "Snipe" with the keys. A Tavo
    // just started may not be docked in the tray yet: then it tries again.
    bool chooseSnipe() {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        for (int attempt = 0; attempt < 5; ++attempt) {
            xdotool({QStringLiteral("mousemove"), QString::number(desktop.right() - 12),
                     QString::number(desktop.bottom() - 12), QStringLiteral("click"),
                     QStringLiteral("3")});
            if (!QTest::qWaitFor([&] { return PopupShownBy(tavo.processId()); }, 2000)) continue;
            xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                     QStringLiteral("Return")});
            if (QTest::qWaitFor([] { return WindowShown(QStringLiteral("Snipe")); }, 2000))
                return true;
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        return false;
    }

  private slots:
    void initTestCase() {
        QDir().mkpath(desktop());
        startTavo();

        // Another program's text: this test is not Tavo, so Snipe may read it.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        words.setFont(font);
        words.setText(QStringLiteral("Disk quota exceeded 42"));
        words.setStyleSheet(QStringLiteral("background: white; color: black; padding: 24px"));
        words.move(200, 200);
        words.show();
        QTRY_VERIFY(onScreenAsDrawn(words));
    }

    void cleanupTestCase() {
        if (tavo.state() != QProcess::NotRunning) stopTavo();
    }

    void escapeLeavesEverythingAsItWas() {
        const ClipList before = HistoryIn(home.path());
        QVERIFY(chooseSnipe());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY(!WindowShown(QStringLiteral("Snipe")));
        WaitOutACapturePass();
        QCOMPARE(HistoryIn(home.path()), before);
        QVERIFY(QDir(desktop()).entryList(QDir::Files).isEmpty());
    }

    void draggingOverTextCopiesIt() {
        QVERIFY(chooseSnipe());
        const QString expected = QStringLiteral("Disk quota exceeded 42");
        const QImage grab = snipeWords(expected);
        QVERIFY(!grab.isNull());
        // Tavo's dimming is not in the picture: the text's white background is.
        QCOMPARE(grab.pixelColor(2, 2), QColor(Qt::white));

        WaitOutACapturePass(); // Tavo's own write is not recorded again
        const ClipList clips = HistoryIn(home.path());
        QCOMPARE(clips.size(), 1);
        const Clip clip = clips.first();
        QCOMPARE(TextOf(clip->text), expected);
        QCOMPARE(clip->app(), QStringLiteral("Tavo"));
        QCOMPARE(clip->desktopId(), QStringLiteral(TAVO_DESKTOP_ID));
    }

    void theSecondOfTwoMonitors() {
        // Xvfb's one output becomes two monitors side by side, as RandR 1.5
        // describes a desktop spread over two screens.
        const QRect whole = QGuiApplication::primaryScreen()->geometry();
        const int half = whole.width() / 2;
        stopTavo();
        QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                        QStringLiteral("%1/200x%2/200+0+0").arg(half).arg(whole.height()),
                        QStringLiteral("screen")}));
        QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                        QStringLiteral("%1/200x%2/200+%1+0").arg(half).arg(whole.height()),
                        QStringLiteral("none")}));
        startTavo();
        words.setText(QStringLiteral("Second monitor 1234"));
        words.adjustSize();
        words.move(half + 150, 300);
        QTRY_VERIFY(onScreenAsDrawn(words));

        QVERIFY(chooseSnipe());
        const QImage grab = snipeWords(QStringLiteral("Second monitor 1234"));
        QVERIFY(!grab.isNull());
        QCOMPARE(grab.pixelColor(2, 2), QColor(Qt::white));

        stopTavo();
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
    }
};

TAVO_TEST_MAIN(TestX11Snipe)
#include "test_x11_snipe.moc"
