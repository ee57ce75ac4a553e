// The real clipboard on a real X server: copies made by another process with
// xclip, Tavo's own writes read back by xclip, and owners that misbehave.

#include "platform/pasteboard_types.h"
#include "platform/x11/clipboard_reader.h"
#include "platform/x11/x11_clipboard.h"
#include "raw_owner.h"
#include "test_support.h"

#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <vector>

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

// Reads the clipboard (or another selection) in one MIME type with xclip
// while Tavo's event loop keeps answering (Tavo owns the clipboard, so
// blocking here would deadlock).
QByteArray xclipRead(const QString& mime, const QString& selection = QStringLiteral("clipboard")) {
    QProcess process;
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection,
                                            QStringLiteral("-t"), mime, QStringLiteral("-o")});
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return process.readAllStandardOutput();
}

// One that never answers, one that offers 60,000 targets, and one that sends
// its text in parts without end.
class HostileOwner : public RawOwner {
  public:
    enum Kind { Silent, ManyTargets, EndlessStream };

    explicit HostileOwner(Kind kind) : kind_(kind) {
        incr_ = atom("INCR");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        startServing();
    }
    ~HostileOwner() override { stopServing(); }
    qint64 streamed() const { return streamed_; }

  private:
    void handle(xcb_generic_event_t* event) override {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST && kind_ != Silent)
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // The reader took the last part: the next one, for ever.
            if (notify->window == streamTo_ && notify->atom == streamProperty_ &&
                notify->state == XCB_PROPERTY_DELETE) {
                const QByteArray part(64 * 1024, 'x');
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, streamTo_, streamProperty_, utf8_, 8,
                                    uint32_t(part.size()), part.constData());
                xcb_flush(c_);
                streamed_ += part.size();
            }
        }
        if (event->response_type == 0) streamTo_ = XCB_NONE; // the reader's window is gone
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = request.property;
        if (request.target == targets_) {
            std::vector<xcb_atom_t> offered;
            if (kind_ == ManyTargets)
                for (int i = 0; i < 60000; ++i)
                    offered.push_back(xcb_atom_t(1 + i % 68)); // the predefined atoms
            offered.push_back(utf8_);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
        } else if (request.target == utf8_ && kind_ == ManyTargets) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8_, 8, 4,
                                "many");
        } else if (request.target == utf8_) {
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, &events);
            const uint32_t size = 0x7fffffff;
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32,
                                1, &size);
            streamTo_ = request.requestor;
            streamProperty_ = property;
        } else {
            property = XCB_NONE;
        }
        answered(request, property);
    }

    Kind kind_;
    xcb_atom_t incr_;
    xcb_window_t streamTo_ = XCB_NONE;
    xcb_atom_t streamProperty_ = XCB_NONE;
    std::atomic<qint64> streamed_ = 0;
};

// Another clipboard keeper: whenever someone else takes the clipboard, it
// takes it back at the very X timestamp they took it with (Qt then misses that
// it lost the clipboard), and serves a text of its own.
class SameMomentOwner : public RawOwner {
  public:
    explicit SameMomentOwner(const QByteArray& text) : text_(text) {
        free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        xfixesEvent_ =
            xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        xcb_xfixes_select_selection_input(c_, window_, clipboard_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        startServing();
    }
    ~SameMomentOwner() override { stopServing(); }
    bool tookItBack() const { return tookBack_; }

  private:
    void handle(xcb_generic_event_t* event) override {
        const int type = event->response_type & 0x7f;
        if (type == xfixesEvent_) {
            const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->owner != window_ && notify->owner != XCB_NONE && !tookBack_) {
                xcb_set_selection_owner(c_, window_, clipboard_, notify->selection_timestamp);
                xcb_flush(c_);
                tookBack_ = true;
            }
        }
        if (type == XCB_SELECTION_REQUEST)
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = request.property;
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, utf8_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 2, offered);
        } else if (request.target == utf8_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8_, 8,
                                uint32_t(text_.size()), text_.constData());
        } else {
            property = XCB_NONE;
        }
        answered(request, property);
    }

    QByteArray text_;
    int xfixesEvent_ = 0;
    std::atomic<bool> tookBack_ = false;
};

const QByteArray PngBytes =
    QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQG"
                           "AhKmMIQAAAABJRU5ErkJggg==");

} // namespace

class TestX11Clipboard : public QObject {
    Q_OBJECT
    X11Clipboard* clipboard = nullptr;

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        clipboard = new X11Clipboard;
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
        // Browsers send HTML as UTF-16, with or without a byte-order mark.
        QTest::newRow("html in UTF-16 with a mark")
            << QStringLiteral("text/html") << QByteArray("\xff\xfe<\0b\0>\0\xe9\0", 10) << Html
            << QByteArray("<b>é");
        QTest::newRow("html in UTF-16 big-endian")
            << QStringLiteral("text/html") << QByteArray("\0<\0i\0>", 6) << Html
            << QByteArray("<i>");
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

    // What xterm's Shift+Insert pastes, written while the clipboard and its
    // count stay as they were.
    void thePrimarySelectionIsWrittenApart() {
        clipboard->writeString(QStringLiteral("on the clipboard"), false);
        const qint64 before = clipboard->changeCount();
        QVERIFY(clipboard->writePrimary({{{PasteboardType::String, "selected by Tavo"}}}));
        QCOMPARE(xclipRead(QStringLiteral("UTF8_STRING"), QStringLiteral("primary")),
                 QByteArray("selected by Tavo"));
        QCOMPARE(xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("on the clipboard"));
        QCOMPARE(clipboard->changeCount(), before);
    }

    void concealedWriteCarriesTheHint() {
        const qint64 before = clipboard->changeCount();
        clipboard->writeString(QStringLiteral("INVITE-42"), true);
        QCOMPARE(clipboard->changeCount(), before + 1);
        QCOMPARE(xclipRead(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QCOMPARE(xclipRead(QStringLiteral("text/plain")), QByteArray("INVITE-42"));
        QVERIFY(clipboard->types().contains(PasteboardType::Concealed));
    }

    // Another keeper takes the clipboard back from Tavo in the same X
    // millisecond: Qt misses it, the X server does not. That copy, and every
    // later one, is seen.
    void aClipboardTakenBackAtTheSameMomentIsSeen() {
        SameMomentOwner keeper("taken back");
        clipboard->writeString(QStringLiteral("Tavo's own"), false);
        QTRY_VERIFY_WITH_TIMEOUT(keeper.tookItBack(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->string(PasteboardType::String),
                                  std::optional(QStringLiteral("taken back")), 5000);
        XclipCopy later(QStringLiteral("UTF8_STRING"), "a later copy");
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->string(PasteboardType::String),
                                  std::optional(QStringLiteral("a later copy")), 5000);
    }

    // Written by this process, but not as Tavo's own write of a clip: a copy
    // in one of Tavo's fields, which is recorded like any other.
    void copiesInTavosOwnFieldsAreSeen() {
        const qint64 before = clipboard->changeCount();
        QGuiApplication::clipboard()->setText(QStringLiteral("typed into the search field"));
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->changeCount() != before, 5000);
        QCOMPARE(clipboard->string(PasteboardType::String),
                 std::optional(QStringLiteral("typed into the search field")));
    }

    void largeCopiesAreKeptWholeOrRefused_data() {
        QTest::addColumn<qsizetype>("text");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<qsizetype>("other");
        QTest::addColumn<bool>("kept");
        constexpr qsizetype MiB = 1024 * 1024;
        // Every name of the text counted once, not three times.
        QTest::newRow("2 MiB of text, 4 MiB of HTML")
            << 2 * MiB << QStringLiteral("text/html") << 4 * MiB << true;
        QTest::newRow("1 MiB of text, 6 MiB of PNG: the limit exactly")
            << MiB << QStringLiteral("image/png") << 6 * MiB << true;
        QTest::newRow("a byte more") << MiB << QStringLiteral("image/png") << 6 * MiB + 1 << false;
    }

    void largeCopiesAreKeptWholeOrRefused() {
        QFETCH(qsizetype, text);
        QFETCH(QString, mime);
        QFETCH(qsizetype, other);
        QFETCH(bool, kept);
        const QByteArray otherBytes(other, 'h');
        auto* contents = new QMimeData;
        contents->setText(QString(text, u't'));
        contents->setData(mime, otherBytes);
        const qint64 before = clipboard->changeCount();
        QGuiApplication::clipboard()->setMimeData(contents);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->changeCount() != before, 10000);
        QCOMPARE(clipboard->exceedsSizeLimit(), !kept);
        const QString type = mime == u"text/html" ? PasteboardType::Html : PasteboardType::Png;
        if (kept) {
            QCOMPARE(clipboard->data(0, PasteboardType::String).value_or(QByteArray()).size(),
                     text);
            QVERIFY(clipboard->data(0, type) == otherBytes); // whole, not cut
        } else {
            QVERIFY(!clipboard->data(0, PasteboardType::String));
            QVERIFY(!clipboard->data(0, type));
        }
    }

    void hostileOwnersNeverHoldTheUi_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("never answers") << int(HostileOwner::Silent) << QByteArray();
        QTest::newRow("60,000 targets") << int(HostileOwner::ManyTargets) << QByteArray("many");
        QTest::newRow("endless stream") << int(HostileOwner::EndlessStream) << QByteArray();
    }
    void hostileOwnersNeverHoldTheUi() {
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        const qint64 before = clipboard->changeCount();
        HostileOwner owner{HostileOwner::Kind(kind)};
        // The event loop keeps turning while the copy is read, however long that takes.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, stall = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            stall = std::max(stall, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->changeCount() != before, 10000);
        QVERIFY2(stall < 100, qPrintable(QString::number(stall)));
        // Asking about the copy costs no wait for its owner.
        clock.restart();
        const auto read = clipboard->data(0, PasteboardType::String);
        clipboard->types();
        clipboard->data(0, PasteboardType::Html);
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(read.value_or(QByteArray()), text);
        // A stream past the limit is left unread: no part is taken any more.
        const qint64 streamed = owner.streamed();
        WaitOutAnyAnswer();
        QCOMPARE(owner.streamed(), streamed);
        QVERIFY(streamed < 2 * ClipboardReadLimit);
    }
};

TAVO_TEST_MAIN(TestX11Clipboard)
#include "test_x11_clipboard.moc"
