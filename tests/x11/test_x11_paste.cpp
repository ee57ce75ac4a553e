// Pasting for real: the tavo program, another program with a focused line
// edit, the shortcut and the shelf's keys pressed with xdotool.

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

// A line edit in a process of its own; what it shows is read from its output.
class Probe {
  public:
    explicit Probe(const QStringList& arguments = {}) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(PASTE_PROBE), arguments);
        process_.waitForStarted();
    }
    ~Probe() { stop(); }
    void stop() {
        process_.kill();
        process_.waitForFinished();
    }
    // The last report of the line edit, or with "HTML:" of the rich editor.
    QString text(const QString& report = QStringLiteral("TEXT:")) {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        const qsizetype at = output_.lastIndexOf(report);
        if (at < 0) return {};
        QString line = output_.mid(at + report.size());
        return line.left(line.indexOf(u'\n'));
    }

  private:
    QProcess process_;
    QString output_;
};

// Whether Tavo's shelf window is on screen.
bool shelfShown() {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^Tavo$")});
    search.waitForFinished();
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// Opens the shelf with the shortcut and waits until it is up.
void openShelf() {
    QTRY_VERIFY_WITH_TIMEOUT(!shelfShown(), 3000);
    key("super+shift+v");
    QTRY_VERIFY_WITH_TIMEOUT(shelfShown(), 3000);
    QTest::qWait(100); // let the window manager hand it the focus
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
        Probe behind; // another window, to catch any keystroke sent where it should not go
        QTest::qWait(500);
        Probe probe;
        QTest::qWait(800); // focused, and Tavo knows it is in front

        // The older clip is plain text; the newer one also carries HTML.
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("printf older | xclip -selection clipboard -i")});
        QTest::qWait(400);
        auto* rich = new QMimeData;
        rich->setData(QStringLiteral("text/plain"), "newer");
        rich->setData(QStringLiteral("text/html"), "<b>newer</b>");
        QGuiApplication::clipboard()->setMimeData(rich);
        QTest::qWait(600);

        openShelf();
        key("Return");
        QTRY_COMPARE_WITH_TIMEOUT(probe.text(), QStringLiteral("newer"), 5000);
        QVERIFY(targets().contains("text/html"));

        openShelf();
        key("Right");
        key("Return");
        QTRY_COMPARE_WITH_TIMEOUT(probe.text(), QStringLiteral("newerolder"), 5000);

        openShelf();
        key("ctrl+2");
        QTRY_COMPARE_WITH_TIMEOUT(probe.text(), QStringLiteral("newerolderolder"), 5000);

        openShelf();
        key("shift+Return");
        QTRY_COMPARE_WITH_TIMEOUT(probe.text(), QStringLiteral("newerolderoldernewer"), 5000);
        QVERIFY(!targets().contains("text/html")); // plain text only

        // The app goes away while the shelf is open: nothing is typed anywhere.
        openShelf();
        probe.stop();
        QTest::qWait(300);
        key("Return");
        QTest::qWait(800);
        QCOMPARE(behind.text(), QString());
        QCOMPARE(tavo.state(), QProcess::Running);
    }

    void anEditedWordStaysBoldInAnotherApp() {
        Probe rich({QStringLiteral("--rich")});
        QTest::qWait(800);
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("printf 'make this bold' | xclip -selection clipboard -i")});
        QTest::qWait(600);

        // Edit the newest clip: its first word bold, saved with Ctrl+Return.
        openShelf();
        key("ctrl+e");
        QTest::qWait(500);
        key("ctrl+Home");
        key("shift+ctrl+Right");
        key("ctrl+b");
        key("ctrl+Return");
        QTest::qWait(400);
        // Copied from the shelf, which makes way for the app; pasted there as a person does.
        key("ctrl+c");
        QTRY_VERIFY_WITH_TIMEOUT(targets().contains("text/html"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!shelfShown(), 3000);
        QTest::qWait(300);
        key("ctrl+v");
        QTRY_VERIFY2_WITH_TIMEOUT(rich.text(QStringLiteral("HTML:")).contains(u"bold"),
                                  qPrintable(rich.text(QStringLiteral("HTML:"))), 5000);
        const QString html = rich.text(QStringLiteral("HTML:"));
        QVERIFY2(html.contains(QStringLiteral("font-weight:700;\">make")), qPrintable(html));
        QVERIFY2(!html.contains(QStringLiteral("font-weight:700;\">make this")), qPrintable(html));
    }
};

TAVO_TEST_MAIN(TestX11Paste)
#include "test_x11_paste.moc"
