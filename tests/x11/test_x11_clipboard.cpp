// The real clipboard on a real X server: copies made by another process with
// xclip, and Tavo's own writes read back by xclip.

#include "platform/linux/clipboard.h"
#include "platform/pasteboard_types.h"
#include "test_support.h"

#include <QProcess>
#include <QTemporaryFile>

#include <csignal>

namespace {

// Another program copies bytes under one MIME type and keeps serving them.
class XclipCopy {
  public:
    XclipCopy(const QString& mime, const QByteArray& bytes) {
        process_.start(QStringLiteral("xclip"),
                       {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), mime, QStringLiteral("-i"),
                        QStringLiteral("-quiet")});
        process_.waitForStarted();
        process_.write(bytes);
        process_.closeWriteChannel();
    }
    ~XclipCopy() {
        process_.kill();
        process_.waitForFinished();
    }
    qint64 pid() const { return process_.processId(); }

  private:
    QProcess process_;
};

// Reads the clipboard in one MIME type with xclip while Tavo's event loop keeps
// answering (Tavo owns the clipboard, so blocking here would deadlock).
QByteArray xclipRead(const QString& mime) {
    QProcess process;
    process.start(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                   mime, QStringLiteral("-o")});
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return process.readAllStandardOutput();
}

const QByteArray PngBytes =
    QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQG"
                           "AhKmMIQAAAABJRU5ErkJggg==");

} // namespace

class TestX11Clipboard : public QObject {
    Q_OBJECT
    LinuxClipboard* clipboard = nullptr;

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        clipboard = new LinuxClipboard;
    }
    void cleanupTestCase() { delete clipboard; }

    void foreignCopyReadsAsRecordTypes_data() {
        using namespace PasteboardType;
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("utf-8 text by name") << QStringLiteral("text/plain;charset=utf-8")
                                            << QByteArray("héllo") << String << QByteArray("héllo");
        QTest::newRow("UTF8_STRING")
            << QStringLiteral("UTF8_STRING") << QByteArray("grüß") << String << QByteArray("grüß");
        QTest::newRow("text/plain")
            << QStringLiteral("text/plain") << QByteArray("plain") << String << QByteArray("plain");
        QTest::newRow("rtf") << QStringLiteral("text/rtf") << QByteArray("{\\rtf1 a}") << Rtf
                             << QByteArray("{\\rtf1 a}");
        QTest::newRow("application/rtf")
            << QStringLiteral("application/rtf") << QByteArray("{\\rtf1 b}") << Rtf
            << QByteArray("{\\rtf1 b}");
        QTest::newRow("html") << QStringLiteral("text/html") << QByteArray("<b>x</b>") << Html
                              << QByteArray("<b>x</b>");
        QTest::newRow("png") << QStringLiteral("image/png") << PngBytes << PasteboardType::Png
                             << PngBytes;
        QTest::newRow("tiff") << QStringLiteral("image/tiff") << QByteArray("II*\0fake", 8) << Tiff
                              << QByteArray("II*\0fake", 8);
        QTest::newRow("pdf") << QStringLiteral("application/pdf") << QByteArray("%PDF-1.4 x") << Pdf
                             << QByteArray("%PDF-1.4 x");
        QTest::newRow("web link") << QStringLiteral("text/uri-list")
                                  << QByteArray("https://example.org/a?b=1\r\n") << Url
                                  << QByteArray("https://example.org/a?b=1");
        QTest::newRow("file") << QStringLiteral("text/uri-list")
                              << QByteArray("file:///tmp/a%20b.txt\r\n") << FileUrl
                              << QByteArray("file:///tmp/a%20b.txt");
        QTest::newRow("gnome files")
            << QStringLiteral("x-special/gnome-copied-files")
            << QByteArray("copy\nfile:///tmp/c.txt") << FileUrl << QByteArray("file:///tmp/c.txt");
    }

    void foreignCopyReadsAsRecordTypes() {
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QByteArray, expected);
        const qint64 before = clipboard->changeCount();
        XclipCopy copy(mime, bytes);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->changeCount() != before, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->itemCount() == 1, 5000);
        QCOMPARE(clipboard->itemTypes(0), QStringList{type});
        QCOMPARE(clipboard->types(), QStringList{type});
        QCOMPARE(clipboard->data(0, type), expected);
        QVERIFY(!clipboard->data(0, type == PasteboardType::Html ? PasteboardType::String
                                                                 : PasteboardType::Html));
    }

    void severalFilesBecomeSeveralItems() {
        XclipCopy copy(QStringLiteral("text/uri-list"),
                       "file:///tmp/one.txt\r\nhttps://example.org/\r\nfile:///tmp/two.png\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->itemCount(), 2, 5000);
        QCOMPARE(clipboard->itemTypes(0),
                 (QStringList{PasteboardType::Url, PasteboardType::FileUrl}));
        QCOMPARE(clipboard->itemTypes(1), QStringList{PasteboardType::FileUrl});
        QCOMPARE(clipboard->data(0, PasteboardType::FileUrl), QByteArray("file:///tmp/one.txt"));
        QCOMPARE(clipboard->data(1, PasteboardType::FileUrl), QByteArray("file:///tmp/two.png"));
        QCOMPARE(clipboard->string(PasteboardType::Url), QStringLiteral("https://example.org/"));
    }

    void passwordManagerHintIsAMarker() {
        XclipCopy copy(QStringLiteral("x-kde-passwordManagerHint"), "secret");
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->types().contains(PasteboardType::Concealed), 5000);
        QVERIFY(clipboard->itemTypes(0).contains(PasteboardType::Concealed));
    }

    void ownWriteReadsBackInEveryMimeType() {
        using namespace PasteboardType;
        const qint64 before = clipboard->changeCount();
        clipboard->writeItems(
            {{{String, "first"},
              {Html, "<i>1</i>"},
              {Rtf, "{\\rtf1 r}"},
              {Png, PngBytes},
              {Pdf, "%PDF-1.4"},
              {FileUrl, "file:///tmp/f1"}},
             {{String, "second"}, {Html, "<i>2</i>"}, {Tiff, QByteArray("II*\0", 4)}},
             {{FileUrl, "file:///tmp/f2"}, {Url, "https://example.org/"}}},
            false);
        QCOMPARE(clipboard->changeCount(), before + 1); // counted once
        QCOMPARE(xclipRead(QStringLiteral("text/plain;charset=utf-8")),
                 QByteArray("first\nsecond"));
        QCOMPARE(xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("first\nsecond"));
        QCOMPARE(xclipRead(QStringLiteral("text/html")), QByteArray("<i>1</i>\n<i>2</i>"));
        QCOMPARE(xclipRead(QStringLiteral("text/rtf")), QByteArray("{\\rtf1 r}"));
        QCOMPARE(xclipRead(QStringLiteral("image/png")), PngBytes);
        QCOMPARE(xclipRead(QStringLiteral("image/tiff")), QByteArray("II*\0", 4));
        QCOMPARE(xclipRead(QStringLiteral("application/pdf")), QByteArray("%PDF-1.4"));
        QCOMPARE(xclipRead(QStringLiteral("text/uri-list")),
                 QByteArray("file:///tmp/f1\r\nfile:///tmp/f2\r\nhttps://example.org/\r\n"));
        QCOMPARE(xclipRead(QStringLiteral("x-special/gnome-copied-files")),
                 QByteArray("copy\nfile:///tmp/f1\nfile:///tmp/f2"));
        QVERIFY(xclipRead(QStringLiteral("x-kde-passwordManagerHint")).isEmpty());
        // Reading it back through Tavo gives the merged item and the file items.
        QCOMPARE(clipboard->string(String), QStringLiteral("first\nsecond"));
        QCOMPARE(clipboard->itemCount(), 2);
        QCOMPARE(clipboard->changeCount(), before + 1);
    }

    void concealedWriteCarriesTheHint() {
        const qint64 before = clipboard->changeCount();
        clipboard->writeString(QStringLiteral("INVITE-42"), true);
        QCOMPARE(clipboard->changeCount(), before + 1);
        QCOMPARE(xclipRead(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QCOMPARE(xclipRead(QStringLiteral("text/plain")), QByteArray("INVITE-42"));
        QVERIFY(clipboard->types().contains(PasteboardType::Concealed));
    }

    void ownerThatNeverAnswersCostsOneWait() {
        // A program that claims the clipboard and then stops answering.
        const qint64 before = clipboard->changeCount();
        XclipCopy copy(QStringLiteral("text/html"), "<p>soon stuck</p>");
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->changeCount() != before, 5000);
        QCOMPARE(clipboard->types(), QStringList{PasteboardType::Html});
        const qint64 change = clipboard->changeCount();
        ::kill(pid_t(copy.pid()), SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        const auto html = clipboard->data(0, PasteboardType::Html);
        const auto again = clipboard->data(0, PasteboardType::String);
        const auto third = clipboard->data(0, PasteboardType::Html);
        ::kill(pid_t(copy.pid()), SIGCONT);
        QVERIFY(!html && !again && !third);
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(clipboard->changeCount(), change);
    }
};

TAVO_TEST_MAIN(TestX11Clipboard)
#include "test_x11_clipboard.moc"
