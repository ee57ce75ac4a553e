// Snipe in the real tavo program on a real X server: chosen from the tray
// menu, a rectangle dragged over another program's text puts that text on the
// clipboard and in the history, and the screengrab on the Desktop.

#include "history/record.h"
#include "history/record_plist.h"
#include "test_support.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

namespace {

QVariantList historyIn(const QString& home) {
    QFile file(home + QStringLiteral("/.local/share/Tavo/History.plist"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto root = PropertyListFromData(file.readAll());
    return root ? root->toMap().value(QStringLiteral("guest")).toList() : QVariantList();
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // Tavo is another process: waiting here blocks nothing it needs.
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

// Whether a window of that title is on the screen.
bool windowShown(const QString& title) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    search.waitForFinished(5000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

class TestX11Snipe : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QProcess tavo;
    QLabel words;

    QString desktop() const { return home.path() + QStringLiteral("/Desktop"); }

    // Right-clicks the tray icon, then picks "Snipe" with the keys.
    void chooseSnipe() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(screen.right() - 12),
                         QString::number(screen.bottom() - 12), QStringLiteral("click"),
                         QStringLiteral("3")}));
        QTest::qWait(400);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                         QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("Snipe")), 5000);
    }

  private slots:
    void initTestCase() {
        QDir().mkpath(desktop());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        tavo.setProcessEnvironment(env);
        tavo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tavo.start(QStringLiteral(TAVO_BINARY), {});
        QVERIFY(tavo.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Tavo")), 10000);

        // Another program's text: this test is not Tavo, so Snipe may read it.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        words.setFont(font);
        words.setText(QStringLiteral("Disk quota exceeded 42"));
        words.setStyleSheet(QStringLiteral("background: white; color: black; padding: 24px"));
        words.move(200, 200);
        words.show();
        QVERIFY(QTest::qWaitForWindowExposed(&words));
        QTest::qWait(500);
    }

    void cleanupTestCase() {
        tavo.terminate();
        tavo.waitForFinished(5000);
    }

    void escapeLeavesEverythingAsItWas() {
        const QVariantList before = historyIn(home.path());
        chooseSnipe();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY(!windowShown(QStringLiteral("Snipe")));
        QTest::qWait(1500); // a pass of clipboard capture
        QCOMPARE(historyIn(home.path()), before);
        QVERIFY(QDir(desktop()).entryList(QDir::Files).isEmpty());
    }

    void draggingOverTextCopiesIt() {
        chooseSnipe();
        const QRect text = QRect(words.mapToGlobal(QPoint(0, 0)), words.size());
        const QPoint from = text.topLeft() + QPoint(8, 8);
        const QPoint to = text.bottomRight() - QPoint(8, 8);
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(from.x()),
                         QString::number(from.y()), QStringLiteral("mousedown"),
                         QStringLiteral("1")}));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(to.x() - 50),
                         QString::number(to.y() - 10)}));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(to.x()),
                         QString::number(to.y())}));
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));

        const QString expected = QStringLiteral("Disk quota exceeded 42");
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), expected, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!historyIn(home.path()).isEmpty(), 5000);
        QTest::qWait(1500); // capture passes: Tavo's own write is not recorded again
        const QVariantList clips = historyIn(home.path());
        QCOMPARE(clips.size(), 1);
        const QVariantMap clip = clips.first().toMap();
        QCOMPARE(clip.value(Key::Text).toString(), expected);
        QCOMPARE(clip.value(Key::App).toString(), QStringLiteral("Tavo"));
        QCOMPARE(clip.value(Key::Bundle).toString(), QStringLiteral(TAVO_BUNDLE_ID));

        const QStringList files = QDir(desktop()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith(QStringLiteral("Tavo Snipe ")));
        const QImage grab(QDir(desktop()).filePath(files.first()));
        QCOMPARE(grab.size(), QSize(to.x() - from.x(), to.y() - from.y()));
        // Tavo's dimming is not in the picture: the text's white background is.
        QCOMPARE(grab.pixelColor(2, 2), QColor(Qt::white));
    }
};

TAVO_TEST_MAIN(TestX11Snipe)
#include "test_x11_snipe.moc"
