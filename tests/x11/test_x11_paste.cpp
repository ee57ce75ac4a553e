// Pasting for real: the tavo program, another program with a focused line
// edit or a real terminal emulator, the shortcut and the shelf's keys
// pressed with xdotool.

#include "paste/paster.h"
#include "paste_probe.h"
#include "tavo_process.h"
#include "test_support.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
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

// Puts text on a selection ("clipboard", "primary") with xclip, as another program does.
void xclipCopy(const QString& selection, const QString& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection});
    QVERIFY(xclip.waitForStarted());
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished()); // xclip forks into the background to serve the copy
}

// Copies text, as another program does, and waits until Tavo has it.
void copyAndWaitForTheClip(const QString& home, const QString& text) {
    xclipCopy(QStringLiteral("clipboard"), text);
    QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home, text), 3000);
}

// What a selection holds in one target, as xclip reads it.
QByteArray xclipRead(const QString& selection, const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection,
                                          QStringLiteral("-t"), target, QStringLiteral("-o")});
    xclip.waitForFinished();
    return xclip.readAllStandardOutput();
}

QByteArray targets() {
    return xclipRead(QStringLiteral("clipboard"), QStringLiteral("TARGETS"));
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

    // A terminal pastes with a key it binds by default, from the selection
    // that key reads: cat behind it, reading each key as it comes, writes
    // down exactly what the terminal typed.
    void aTerminalTypesTheClipItself_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("pastesPrimary");
        const QString lines = QStringLiteral("echo 'café, two lines' |\n  tr a-z A-Z");
        // Shift+Insert, the primary selection: Ctrl+Shift+V would type Ctrl+V.
        QTest::newRow("xterm") << "xterm" << lines << true;
        // One line: urxvt asks before it pastes several.
        QTest::newRow("urxvt") << "urxvt" << QStringLiteral("echo 'café, one line'") << true;
        // Ctrl+Shift+V, the clipboard: the user's selection stays theirs.
        QTest::newRow("st") << "st" << lines << false;
    }
    void aTerminalTypesTheClipItself() {
        QFETCH(QString, program);
        QFETCH(QString, clip);
        QFETCH(bool, pastesPrimary);
        QTemporaryDir folder;
        const QString typed = folder.filePath(QStringLiteral("typed"));
        QProcess terminal;
        const auto closeTerminal = qScopeGuard([&] {
            terminal.kill();
            terminal.waitForFinished();
        });
        // A UTF-8 locale, as a desktop session's terminals have, for the é.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        terminal.setProcessEnvironment(environment);
        terminal.start(program, {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                 QStringLiteral("stty -icanon && exec cat > \"$0\""), typed});
        QVERIFY(terminal.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(typed), 5000); // cat reads the keys
        QTRY_VERIFY_WITH_TIMEOUT(
            InFront({QStringLiteral("--pid"), QString::number(terminal.processId())}), 5000);
        const QString selected = QStringLiteral("the user's selection");
        xclipCopy(QStringLiteral("primary"), selected);
        copyAndWaitForTheClip(home.path(), clip);

        openShelf();
        key("Return");
        const auto typedText = [&] {
            QFile file(typed);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(typedText(), clip, 5000);
        QCOMPARE(xclipRead(QStringLiteral("primary"), QStringLiteral("UTF8_STRING")),
                 (pastesPrimary ? clip : selected).toUtf8());
    }

    // A rich-text app takes the HTML of the clips pasted together: the one
    // without HTML of its own is there too, as its text, lines kept.
    void clipsPastedTogetherAllReachARichEditor() {
        PasteProbe rich({QStringLiteral("--rich")});
        QTRY_VERIFY_WITH_TIMEOUT(InFront(rich), 5000);
        copyAndWaitForTheClip(home.path(), QStringLiteral("plain: a < b & c\nits second line"));
        auto* bold = new QMimeData;
        bold->setData(QStringLiteral("text/plain"), "rich");
        bold->setData(QStringLiteral("text/html"), "<b>rich</b>");
        QGuiApplication::clipboard()->setMimeData(bold);
        QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), QStringLiteral("rich")), 3000);

        // The two newest cards, the rich one first.
        openShelf();
        key("shift+Right");
        key("Return");
        QTRY_VERIFY2_WITH_TIMEOUT(rich.last(QStringLiteral("HTML:")).contains(u"second line"),
                                  qPrintable(rich.last(QStringLiteral("HTML:"))), 5000);
        const QString html = rich.last(QStringLiteral("HTML:"));
        QVERIFY2(html.contains(QStringLiteral("font-weight:700;\">rich")), qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("plain: a &lt; b &amp; c<br />its second line")),
                 qPrintable(html));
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
