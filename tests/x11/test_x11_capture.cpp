// The real tavo program on a real X server: copies made by other programs land
// in the history file, with their app, and survive a restart.

#include "history/clip_record.h"
#include "platform/pasteboard_types.h"
#include "raw_owner.h"
#include "tavo_process.h"
#include "test_support.h"

#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <xcb/xfixes.h>

#include <mutex>

namespace {

// Copies with xclip, which serves the copy until the next one replaces it.
void xclipCopy(const QString& mime, const QByteArray& bytes) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), mime, QStringLiteral("-i")});
    xclip.waitForStarted();
    xclip.write(bytes);
    xclip.closeWriteChannel();
    xclip.waitForFinished(); // xclip forks into the background to serve the copy
}

// Copies with an xclip that serves from the foreground, to be ended by the test.
bool xclipServe(QProcess& xclip, const QString& mime, const QByteArray& bytes) {
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                 QStringLiteral("clipboard"), QStringLiteral("-t"), mime, QStringLiteral("-i")});
    if (!xclip.waitForStarted()) return false;
    xclip.write(bytes);
    xclip.closeWriteChannel();
    return true;
}

// The clipboard as another program pastes it; empty when nobody offers anything.
QByteArray pasted(const QString& target = QStringLiteral("UTF8_STRING")) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), target});
    if (!xclip.waitForFinished(3000)) xclip.kill();
    return xclip.readAllStandardOutput();
}

QByteArray renderedWords() {
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("HELLO TAVO 42"));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A password manager's copy: text and a marker that keeps it out of
// histories, served from an X connection of the test's own until the copy's
// program ends (the object goes). It notes what Tavo asks it.
class ConcealedCopy : public RawOwner {
  public:
    ConcealedCopy(const QByteArray& marker, const QByteArray& text) : text_(text) {
        marker_ = atom(marker.constData());
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        startServing();
    }
    ~ConcealedCopy() override { stopServing(); }
    // Whether Tavo asked which formats it offers; whether it asked for any of them.
    bool targetsAsked() const { return targetsAsked_; }
    bool contentsAsked() const { return contentsAsked_; }

  private:
    void handle(xcb_generic_event_t* event) override {
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return;
        const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, utf8_, marker_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, 3, offered);
            targetsAsked_ = true;
        } else {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                request.target, 8, uint32_t(text_.size()), text_.constData());
            contentsAsked_ = true;
        }
        answered(request, request.property);
    }

    QByteArray text_;
    xcb_atom_t marker_;
    std::atomic<bool> targetsAsked_ = false;
    std::atomic<bool> contentsAsked_ = false;
};

// An ordinary copy whose program hands the clipboard to a password
// manager's window the moment Tavo takes in the copy's types: a password
// copied just as the copy before it is read. Both windows, on one X
// connection, answer whatever they are asked at whatever time, as owners that
// ignore timestamps do, and note each request.
class CopyReplacedAsItIsRead : public RawOwner {
  public:
    enum Copy { Earlier, Password };
    struct Request {
        QString target;
        xcb_timestamp_t time;
    };

    CopyReplacedAsItIsRead() {
        password_ = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, password_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        marker_ = atom("x-kde-passwordManagerHint");
        utf8Text_ = atom("text/plain;charset=utf-8");
        since_[Earlier] = serverTime();
        xcb_set_selection_owner(c_, window_, clipboard_, since_[Earlier]);
        startServing();
    }
    ~CopyReplacedAsItIsRead() override { stopServing(); }

    // The X time each copy's window took the clipboard at; 0 before it did.
    xcb_timestamp_t ownedSince(Copy copy) const { return since_[copy]; }
    // What each copy's window was asked, in order.
    QList<Request> asked(Copy copy) const {
        const std::lock_guard lock(mutex_);
        return asked_[copy];
    }

  private:
    void handle(xcb_generic_event_t* event) override {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST)
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        if (type != XCB_PROPERTY_NOTIFY || since_[Password] != 0) return;
        // Tavo took in the earlier copy's types: the password is copied now,
        // at the X time that tells of it.
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == typesTo_ && notify->atom == typesIn_ &&
            notify->state == XCB_PROPERTY_DELETE) {
            since_[Password] = notify->time;
            xcb_set_selection_owner(c_, password_, clipboard_, notify->time);
            xcb_flush(c_);
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        const Copy copy = request.owner == password_ ? Password : Earlier;
        xcb_get_atom_name_reply_t* name =
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, request.target), nullptr);
        {
            const std::lock_guard lock(mutex_);
            asked_[copy].append({name ? QString::fromLatin1(xcb_get_atom_name_name(name),
                                                            xcb_get_atom_name_name_length(name))
                                      : QString(),
                                 request.time});
        }
        std::free(name);
        if (request.target == targets_) {
            if (copy == Earlier) { // to see when Tavo has taken the answer
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, &events);
                typesTo_ = request.requestor;
                typesIn_ = request.property;
            }
            const xcb_atom_t offered[] = {targets_, utf8_, utf8Text_, marker_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, copy == Password ? 4 : 3, offered);
        } else {
            const QByteArray text = copy == Password ? "hunter2" : "copied before the password";
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                request.target, 8, uint32_t(text.size()), text.constData());
        }
        answered(request, request.property);
    }

    xcb_window_t password_;
    xcb_atom_t marker_, utf8Text_;
    std::atomic<xcb_timestamp_t> since_[2] = {0, 0};
    xcb_window_t typesTo_ = XCB_NONE;
    xcb_atom_t typesIn_ = XCB_NONE;
    mutable std::mutex mutex_;
    QList<Request> asked_[2];
};

// A program's copy of text and HTML, served from an X connection of the
// test's own until the program exits (the object goes).
class TextAndHtmlCopy : public RawOwner {
  public:
    explicit TextAndHtmlCopy(const QByteArray& text) : text_(text), html_("<b>" + text + "</b>") {
        html_atom_ = atom("text/html");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        startServing();
    }
    ~TextAndHtmlCopy() override { stopServing(); }

  private:
    void handle(xcb_generic_event_t* event) override {
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return;
        const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
        xcb_atom_t property = request.property;
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, utf8_, html_atom_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 3, offered);
        } else if (request.target == utf8_ || request.target == html_atom_) {
            const QByteArray& bytes = request.target == utf8_ ? text_ : html_;
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(bytes.size()), bytes.constData());
        } else {
            property = XCB_NONE;
        }
        answered(request, property);
    }

    QByteArray text_, html_;
    xcb_atom_t html_atom_;
};

// Another clipboard manager, the way desktops' keepers work: it reads every
// copy as it is made and, when the program of what is on the clipboard
// exits, takes the clipboard at once and offers the copy it read last, the
// same formats byte for byte.
class RestoringKeeper : public RawOwner {
  public:
    RestoringKeeper() {
        free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        xfixesEvent_ =
            xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        xcb_xfixes_select_selection_input(
            c_, window_, clipboard_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        property_ = atom("KEEPER_READ");
        startServing();
    }
    ~RestoringKeeper() override { stopServing(); }
    // Whether the copy it read whole last has this text.
    bool holds(const QByteArray& text) const {
        const std::lock_guard lock(mutex_);
        return saved_.value(utf8_) == text;
    }
    // How many copies it took back after their program exited.
    int restored() const { return restored_; }

  private:
    void handle(xcb_generic_event_t* event) override {
        const int type = event->response_type & 0x7f;
        if (type == xfixesEvent_) {
            const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
                if (notify->owner != window_ && notify->owner != XCB_NONE) startReading();
            } else if (notify->owner != window_ && !saved_.isEmpty()) {
                xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
                xcb_flush(c_);
                ++restored_;
            }
        }
        if (type == XCB_SELECTION_NOTIFY)
            readAnswer(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
        if (type == XCB_SELECTION_REQUEST)
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
    }

    void startReading() {
        reading_.clear();
        toRead_.clear();
        ask(targets_);
    }

    void ask(xcb_atom_t target) {
        xcb_convert_selection(c_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    void readAnswer(const xcb_selection_notify_event_t& notify) {
        QByteArray bytes;
        if (notify.property != XCB_NONE) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c_,
                xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                nullptr);
            if (reply)
                bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            std::free(reply);
        }
        if (notify.target == targets_) {
            const auto* atoms = reinterpret_cast<const xcb_atom_t*>(bytes.constData());
            for (qsizetype i = 0; i < bytes.size() / qsizetype(sizeof(xcb_atom_t)); ++i)
                if (atoms[i] != targets_) toRead_.append(atoms[i]);
        } else {
            reading_.insert(notify.target, bytes);
        }
        if (!toRead_.isEmpty()) {
            ask(toRead_.takeFirst());
            return;
        }
        // Read whole: it replaces the copy kept before.
        const std::lock_guard lock(mutex_);
        if (!reading_.isEmpty()) saved_ = reading_;
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = request.property;
        const std::lock_guard lock(mutex_);
        if (request.target == targets_) {
            QList<xcb_atom_t> offered{targets_};
            offered += saved_.keys();
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.constData());
        } else if (saved_.contains(request.target)) {
            const QByteArray& bytes = saved_[request.target];
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(bytes.size()), bytes.constData());
        } else {
            property = XCB_NONE;
        }
        answered(request, property);
    }

    int xfixesEvent_ = 0;
    xcb_atom_t property_;
    // The copy being read, and the one it read whole last, which it offers.
    QMap<xcb_atom_t, QByteArray> reading_;
    QList<xcb_atom_t> toRead_;
    mutable std::mutex mutex_;
    QMap<xcb_atom_t, QByteArray> saved_;
    std::atomic<int> restored_ = 0;
};

} // namespace

class TestX11Capture : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QProcess tavo;
    QProcess focused;

    // The clipboard at the moment it is ready counts as seen.
    void startTavo() { QVERIFY(StartTavo(tavo, home.path())); }

    void stopTavo() {
        tavo.terminate();
        QVERIFY(tavo.waitForFinished(5000));
    }

  private slots:
    void initTestCase() {
        // A focused app of another process, known by its desktop entry.
        const QString apps = home.path() + QStringLiteral("/.local/share/applications");
        QDir().mkpath(apps);
        QFile entry(apps + QStringLiteral("/org.example.Notes.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Example "
                    "Notes\nExec=notes\nStartupWMClass=example-notes\n");
        entry.close();
        focused.start(QStringLiteral("xmessage"),
                      {QStringLiteral("-name"), QStringLiteral("example-notes"),
                       QStringLiteral("notes window")});
        QVERIFY(focused.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            InFront({QStringLiteral("--classname"), QStringLiteral("^example-notes$")}), 5000);
        startTavo();
    }

    void cleanupTestCase() {
        if (tavo.state() != QProcess::NotRunning) stopTavo();
        focused.kill();
        focused.waitForFinished();
    }

    void copiesLandInTheHistoryFile_data() {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("site");
        QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QByteArray("copied words ✓")
                              << QStringLiteral("copied words ✓") << QStringLiteral("Text")
                              << QString();
        QTest::newRow("link") << QStringLiteral("text/plain")
                              << QByteArray("https://www.example.org/page")
                              << QStringLiteral("https://www.example.org/page")
                              << QStringLiteral("Link") << QStringLiteral("www.example.org");
        QTest::newRow("file") << QStringLiteral("text/uri-list")
                              << QByteArray("file:///tmp/Quarterly%20Report.pdf\r\n")
                              << QStringLiteral("Quarterly Report.pdf") << QStringLiteral("File")
                              << QString();
    }

    void copiesLandInTheHistoryFile() {
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, site);
        QElapsedTimer timer;
        timer.start();
        xclipCopy(mime, bytes);
        QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), text), 1500);
        const Clip clip = *RecordedClip(home.path(), text);
        QCOMPARE(clip->type(), ClipTypeNamed(type));
        QCOMPARE(TextOf(clip->site()), site);
        QCOMPARE(clip->app(), QStringLiteral("Example Notes"));
        QCOMPARE(clip->desktopId(), QStringLiteral("org.example.Notes"));
    }

    // File lists as file managers put them on the clipboard: each file is
    // an item of the clip, the last one too.
    void fileListsAsFileManagersWriteThem_data() {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("ended by a NUL")
            << QStringLiteral("text/uri-list") << QByteArray("file:///tmp/a%20b.txt\0", 22)
            << Strings({"file:///tmp/a%20b.txt"});
        QTest::newRow("several, ended by a NUL")
            << QStringLiteral("x-special/gnome-copied-files")
            << QByteArray("copy\nfile:///tmp/one.txt\nfile:///tmp/two%20x.txt\0", 49)
            << Strings({"file:///tmp/one.txt", "file:///tmp/two%20x.txt"});
        QTest::newRow("a comment, and no end to the last line")
            << QStringLiteral("text/uri-list")
            << QByteArray("# two files\r\nfile:///tmp/three.txt\r\nfile:///tmp/four.txt")
            << Strings({"file:///tmp/three.txt", "file:///tmp/four.txt"});
    }

    void fileListsAsFileManagersWriteThem() {
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, files);
        xclipCopy(mime, bytes);
        const QString name = QUrl(files.first()).fileName();
        QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), name), 1500);
        const Clip clip = *RecordedClip(home.path(), name);
        QCOMPARE(clip->type(), ClipType::File);
        QStringList recorded;
        for (const ClipItem& item : clip->items.value_or(QList<ClipItem>()))
            recorded.append(QString::fromUtf8(item.data(PasteboardType::FileUrl).value_or("")));
        QCOMPARE(recorded, files);
    }

    void picturesGetTheirTextRead() {
        xclipCopy(QStringLiteral("image/png"), renderedWords());
        auto image = [&]() -> std::optional<Clip> {
            for (const Clip& clip : HistoryIn(home.path()))
                if (clip->type() == ClipType::Image) return clip;
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(image(), 1500);
        QTRY_VERIFY_WITH_TIMEOUT((*image())->ocr().has_value(), 15000);
        QVERIFY2(TextOf((*image())->ocr()).contains(QStringLiteral("HELLO TAVO")),
                 qPrintable(TextOf((*image())->ocr())));
    }

    void markedCopiesAreNeverRead_data() { AddConcealmentMarkerRows(); }

    // Known by its types alone: the password is never asked for, so it never
    // sits in Tavo's memory, let alone in its history.
    void markedCopiesAreNeverRead() {
        QFETCH(QString, marker);
        ConcealedCopy password(marker.toUtf8(), "hunter2");
        // Tavo asks the owner for its formats first and, seeing the marker
        // among them, nothing more.
        QTRY_VERIFY_WITH_TIMEOUT(password.targetsAsked(), 5000);
        WaitOutAnyAnswer();
        xclipCopy(QStringLiteral("UTF8_STRING"), "after the password " + marker.toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(
            RecordedClip(home.path(), QStringLiteral("after the password ") + marker), 1500);
        QVERIFY(!RecordedClip(home.path(), QStringLiteral("hunter2")));
        QVERIFY(!password.contentsAsked());
    }

    // A password copied just as Tavo takes in the types of the copy before
    // it: every request for a copy carries the time its owner took the
    // clipboard and goes out only while that owner still holds it, so the
    // password's window is never asked anything on the earlier copy's behalf,
    // and for its own copy only its types.
    void aPasswordCopiedAsTheCopyBeforeIsReadIsAskedOnlyItsTypes() {
        using Copy = CopyReplacedAsItIsRead::Copy;
        CopyReplacedAsItIsRead copies;
        QTRY_VERIFY_WITH_TIMEOUT(!copies.asked(Copy::Password).isEmpty(), 5000);
        WaitOutAnyAnswer();
        QStringList asked;
        for (const auto& request : copies.asked(Copy::Password))
            asked.append(request.target);
        QVERIFY2(asked == QStringList{QStringLiteral("TARGETS")}, qPrintable(asked.join(u' ')));
        for (const Copy copy : {Copy::Earlier, Copy::Password})
            for (const auto& request : copies.asked(copy))
                QCOMPARE(request.time, copies.ownedSince(copy));
        QVERIFY(!RecordedClip(home.path(), QStringLiteral("hunter2")));
    }

    void aCopyOutlivesTheProgramThatMadeIt() {
        QProcess owner;
        QVERIFY(xclipServe(owner, QStringLiteral("UTF8_STRING"), "outlives its program ✓"));
        QTRY_VERIFY_WITH_TIMEOUT(
            RecordedClip(home.path(), QStringLiteral("outlives its program ✓")), 1500);
        const qsizetype clips = HistoryIn(home.path()).size();
        owner.kill();
        owner.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(pasted(), QByteArray("outlives its program ✓"), 1500);
        WaitOutACapturePass(); // Tavo's own offer is not recorded again
        QCOMPARE(HistoryIn(home.path()).size(), clips);

        // A concealed copy was never recorded: it goes with its program.
        {
            ConcealedCopy secret("x-kde-passwordManagerHint", "secret");
            QTRY_VERIFY_WITH_TIMEOUT(secret.targetsAsked(), 5000);
            WaitOutAnyAnswer(); // Tavo takes in what it learnt
            QVERIFY(!secret.contentsAsked());
        }
        WaitOutAnyAnswer(); // Tavo would take over the copy at once
        QCOMPARE(pasted(QStringLiteral("TARGETS")), QByteArray());
    }

    void aCopyAnotherKeeperBringsBackIsRecordedOnce_data() {
        QTest::addColumn<bool>("keepClipboard");
        QTest::newRow("Tavo keeps copies too") << true;
        QTest::newRow("the other keeper alone") << false;
    }

    // A keeper that brings back each copy whose program exited offers the
    // copy Tavo recorded a moment ago: that is not a new copy, and the history
    // holds it once.
    void aCopyAnotherKeeperBringsBackIsRecordedOnce() {
        QFETCH(bool, keepClipboard);
        constexpr int Copies = 5;
        QTemporaryDir own;
        Settings(TavoSettingsFile(own.path())).setValue(SettingsKey::KeepClipboard, keepClipboard);
        // One Tavo on the desktop: the one whose settings the row says.
        stopTavo();
        QProcess kept;
        const auto back = qScopeGuard([&] {
            kept.terminate();
            kept.waitForFinished(5000);
            startTavo();
        });
        QVERIFY(StartTavo(kept, own.path()));
        RestoringKeeper keeper;
        for (int i = 0; i < Copies; ++i) {
            const QByteArray text = "brought back by another keeper " + QByteArray::number(i);
            auto copy = std::make_unique<TextAndHtmlCopy>(text);
            QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(own.path(), QString::fromUtf8(text)), 1500);
            QTRY_VERIFY_WITH_TIMEOUT(keeper.holds(text), 5000);
            const int restored = keeper.restored();
            copy.reset(); // its program exits
            QTRY_COMPARE_WITH_TIMEOUT(keeper.restored(), restored + 1, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(pasted(), text, 1500);
            WaitOutAnyAnswer(); // Tavo would have read and recorded the keeper's copy
        }
        WaitOutACapturePass();
        const ClipList history = HistoryIn(own.path());
        QStringList twice;
        for (int i = 0; i < Copies; ++i) {
            const QString text = QStringLiteral("brought back by another keeper %1").arg(i);
            if (std::count_if(history.cbegin(), history.cend(),
                              [&](const Clip& clip) { return TextOf(clip->text) == text; }) > 1)
                twice.append(text);
        }
        QVERIFY2(
            twice.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 recorded twice").arg(twice.size()).arg(Copies)));
    }

    // A session logging out sends SIGTERM: Tavo ends as "Exit Tavo" does, and
    // the history file takes in the journal on the way out (slow here: 60 MB
    // of history), so that it alone holds everything.
    void aTerminatedTavoFinishesItsWrite() {
        QTemporaryDir other;
        ClipList clips;
        for (int i = 0; i < 60; ++i) {
            ClipFields clip;
            clip.id = QString::number(i);
            clip.kind() = ClipKind::Clip;
            clip.date = Now();
            clip.text = CompactText(QString(1 << 20, QChar(u'a' + i % 26)));
            clips.append(Clip(clip));
        }
        const QString folder = TavoDataFolder(other.path());
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/History.plist"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*BinaryPropertyList(QVariantMap{{QStringLiteral("guest"), ClipRecords(clips)},
                                                   {QStringLiteral("queues"), QVariantMap()}}));
        file.close();
        QProcess slow;
        QVERIFY(StartTavo(slow, other.path())); // reading 60 MB comes after
        xclipCopy(QStringLiteral("UTF8_STRING"), "copied as the session ends");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return RecordedClip(other.path(), QStringLiteral("copied as the session ends"))
                    .has_value();
            },
            10000));
        slow.terminate();
        QVERIFY(slow.waitForFinished(10000));
        QCOMPARE(slow.exitStatus(), QProcess::NormalExit);
        QCOMPARE(slow.exitCode(), 0);
        const auto alone =
            PropertyListFromData(FileBytes(folder + QStringLiteral("/History.plist")));
        QVERIFY(alone);
        const QVariantList guest = alone->toMap().value(QStringLiteral("guest")).toList();
        QCOMPARE(guest.size(), 61);
        QCOMPARE(TextOf(ClipFromRecord(guest.last().toMap())->text),
                 QStringLiteral("copied as the session ends"));
        QVERIFY(
            ReadJournal(FileBytes(folder + QStringLiteral("/History.journal"))).entries.isEmpty());
    }

    // Copies made while the settings are open are each recorded, though each
    // replaces the last on the clipboard. When another window goes over the
    // settings, the shortcut's request brings them back to the front.
    void copiesWhileTheSettingsAreOpenAreRecorded() {
        const auto tavoCommand = [&](const QString& option) {
            QProcess command;
            LaunchTavo(command, home.path(), {}, {option});
            return command.waitForFinished(10000) && command.exitCode() == 0;
        };
        const QStringList settings{QStringLiteral("--name"), QStringLiteral("^Tavo Settings$")};
        const QStringList notes{QStringLiteral("--classname"), QStringLiteral("^example-notes$")};
        const auto activate = [](const QStringList& match) {
            QProcess::execute(
                QStringLiteral("xdotool"),
                QStringList{QStringLiteral("search")} + match +
                    QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        };
        QVERIFY(tavoCommand(QStringLiteral("--settings")));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(settings), 5000);
        const auto closeSettings = qScopeGuard([&] {
            activate(settings);
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("key"), QStringLiteral("Escape")});
            QTRY_VERIFY_WITH_TIMEOUT(ShownWindows(settings).isEmpty(), 5000);
            activate(notes);
        });
        for (const char* copied : {"behind settings 1", "behind settings 2", "behind settings 3"}) {
            xclipCopy(QStringLiteral("UTF8_STRING"), copied);
            QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), QString::fromLatin1(copied)), 3000);
        }
        activate(notes);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(notes), 5000);
        QVERIFY(tavoCommand(QStringLiteral("--toggle")));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(settings), 5000);
    }

    void historySurvivesARestart() {
        const int before = int(HistoryIn(home.path()).size());
        QVERIFY(before >= 4);
        stopTavo();
        startTavo();
        xclipCopy(QStringLiteral("UTF8_STRING"), "after the restart");
        QTRY_VERIFY_WITH_TIMEOUT(RecordedClip(home.path(), QStringLiteral("after the restart")),
                                 1500);
        QCOMPARE(HistoryIn(home.path()).size(), before + 1);
    }
};

TAVO_TEST_MAIN(TestX11Capture)
#include "test_x11_capture.moc"
