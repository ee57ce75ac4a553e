// Pasting for real: the tavo program, another program with a focused line
// edit, the shortcut and the shelf's keys pressed with xdotool.

#include "paste/paster.h"
#include "paste_probe.h"
#include "tavo_process.h"
#include "test_support.h"

#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

namespace {

void xdotool(const QStringList& arguments) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

void key(const char* keys) {
    xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
}

// Whether the probe's window has the focus.
bool InFront(const PasteProbe& probe) {
    return ::InFront(QStringList{QStringLiteral("--pid"), QString::number(probe.pid())});
}

// Opens the shelf with the shortcut and waits until it is up with the keys.
void openShelf() {
    QTRY_VERIFY_WITH_TIMEOUT(!ShelfShown(), 3000);
    key("super+shift+v");
    QTRY_VERIFY_WITH_TIMEOUT(ShelfShown(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(ShelfSearch()), 3000);
}

// Copies text with xclip, as another program does, and waits until Tavo has it.
void copyAndWaitForTheClip(const QString& home, const QString& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    QVERIFY(xclip.waitForStarted());
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished()); // xclip forks into the background to serve the copy
    QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home, text), 3000);
}

QByteArray targets() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("TARGETS"), QStringLiteral("-o")});
    xclip.waitForFinished();
    return xclip.readAllStandardOutput();
}

} // namespace

class TestX11Paste : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QProcess tavo;

  private slots:
    void initTestCase() {
        QVERIFY(StartTavo(tavo, home.path(),
                          {{QStringLiteral("TAVO_REDUCE_MOTION"), QStringLiteral("1")}}));
    }

    void cleanupTestCase() {
        tavo.terminate();
        tavo.waitForFinished(5000);
    }

    void pastesLandInTheAppInFront() {
        PasteProbe behind; // another window, to catch any keystroke sent where it should not go
        QTRY_VERIFY_WITH_TIMEOUT(InFront(behind), 5000);
        PasteProbe probe;
        // Focused: Tavo hears of that before it hears of the copies below.
        QTRY_VERIFY_WITH_TIMEOUT(InFront(probe), 5000);

        // The older clip is plain text; the newer one also carries HTML.
        copyAndWaitForTheClip(home.path(), QStringLiteral("older"));
        auto* rich = new QMimeData;
        rich->setData(QStringLiteral("text/plain"), "newer");
        rich->setData(QStringLiteral("text/html"), "<b>newer</b>");
        QGuiApplication::clipboard()->setMimeData(rich);
        QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), QStringLiteral("newer")), 3000);

        openShelf();
        key("Return");
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), QStringLiteral("newer"), 5000);
        QVERIFY(targets().contains("text/html"));

        openShelf();
        key("Right");
        key("Return");
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), QStringLiteral("newerolder"), 5000);

        openShelf();
        key("ctrl+2");
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), QStringLiteral("newerolderolder"), 5000);

        openShelf();
        key("shift+Return");
        QTRY_COMPARE_WITH_TIMEOUT(probe.last(), QStringLiteral("newerolderoldernewer"), 5000);
        QVERIFY(!targets().contains("text/html")); // plain text only

        // The app goes away while the shelf is open: nothing is typed anywhere.
        openShelf();
        const qint64 gone = probe.pid();
        probe.stop();
        QTRY_VERIFY_WITH_TIMEOUT(WindowsOf(gone).isEmpty(), 3000);
        key("Return");
        QTRY_VERIFY_WITH_TIMEOUT(!ShelfShown(), 3000);
        QTest::qWait(PasteDelayMs); // when a paste's keystroke would go out
        WaitOutAnyAnswer();         // and reach a window
        QCOMPARE(behind.last(), QString());
        QCOMPARE(tavo.state(), QProcess::Running);
    }

    void anEditedWordStaysBoldInAnotherApp() {
        PasteProbe rich({QStringLiteral("--rich")});
        QTRY_VERIFY_WITH_TIMEOUT(InFront(rich), 5000);
        copyAndWaitForTheClip(home.path(), QStringLiteral("make this bold"));

        // Edit the newest clip: its first word bold, saved with Ctrl+Return.
        openShelf();
        key("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(PopupShownBy(tavo.processId()), 3000); // the editor, with the keys
        key("ctrl+Home");
        key("shift+ctrl+Right");
        key("ctrl+b");
        key("ctrl+Return");
        // Saved as the editor closes; the shelf has the keys again.
        QTRY_VERIFY_WITH_TIMEOUT(!PopupShownBy(tavo.processId()), 3000);
        // Copied from the shelf, which makes way for the app; pasted there as a person does.
        key("ctrl+c");
        QTRY_VERIFY_WITH_TIMEOUT(targets().contains("text/html"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!ShelfShown(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(rich), 3000);
        key("ctrl+v");
        QTRY_VERIFY2_WITH_TIMEOUT(rich.last(QStringLiteral("HTML:")).contains(u"bold"),
                                  qPrintable(rich.last(QStringLiteral("HTML:"))), 5000);
        const QString html = rich.last(QStringLiteral("HTML:"));
        QVERIFY2(html.contains(QStringLiteral("font-weight:700;\">make")), qPrintable(html));
        QVERIFY2(!html.contains(QStringLiteral("font-weight:700;\">make this")), qPrintable(html));
    }
};

TAVO_TEST_MAIN(TestX11Paste)
#include "test_x11_paste.moc"
