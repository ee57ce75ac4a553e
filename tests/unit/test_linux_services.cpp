// Desktop services of the Linux platform that need no display: start at
// login, file thumbnails, the keyring and the room panels leave on a monitor.

#include "mutate.h"
#include "platform/desktop/clipboard_contents.h"
#include "platform/desktop/mime_mapping.h"
#include "platform/desktop/snapshot_clipboard.h"
#include "platform/desktop/tray_icon.h"
#include "platform/freedesktop/autostart.h"
#include "platform/freedesktop/desktop_entries.h"
#include "platform/freedesktop/secret_service_keychain.h"
#include "platform/freedesktop/thumbnail_cache.h"
#include "platform/pasteboard_types.h"
#include "platform/wayland/wayland_pipes.h"
#include "platform/x11/work_area.h"
#include "platform/x11/x11_workspace.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>

#include <thread>
#include <unistd.h>

// What an owner gives for each MIME type it is asked for.
using Answers = QHash<QString, FormatAnswer>;

namespace {

// Copies of text the test makes, read as a desktop's clipboard reads them:
// on the reader thread, each copy's formats giving that copy's words. A read
// of formats either waits for the test's go and gives the words, or holds on
// until it is no longer wanted and gives up, as a pipe whose owner went
// quiet does.
class TextCopies : public SnapshotClipboard {
  public:
    bool cutsShort = true;
    // Each read of formats waits for go, as for its owner to answer, and
    // counts its looks at whether it is still wanted meanwhile.
    QSemaphore formatsStarted, go, looks, formatsDone;

    void copy(const QByteArray& words) {
        words_ = words;
        copySeen();
    }
    ~TextCopies() override { stopReading(); }

  private:
    Read typesRead() override {
        return [](const std::function<bool()>&) {
            ClipboardContents contents;
            contents.offered = {utf8()};
            return contents;
        };
    }
    Read formatsRead(const QStringList& offered) override {
        return [this, offered, words = words_](const std::function<bool()>& stillWanted) {
            formatsStarted.release();
            ClipboardContents contents;
            contents.offered = offered;
            while (!go.tryAcquire(1, 1)) {
                const bool wanted = stillWanted();
                looks.release();
                if (wanted) continue;
                contents.ownerGaveUp = true;
                formatsDone.release();
                return contents;
            }
            contents.reads.insert(utf8(), words);
            formatsDone.release();
            return contents;
        };
    }
    bool newerCopiesCutReadsShort() const override { return cutsShort; }
    void offer(QMimeData* mime) override { delete mime; }
    bool offerPrimary(QMimeData* mime) override {
        delete mime;
        return false;
    }
    static QString utf8() { return QStringLiteral("text/plain;charset=utf-8"); }

    QByteArray words_;
};

} // namespace

class TestLinuxServices : public QObject {
    Q_OBJECT
  private slots:
    void loginItemIsAnAutostartEntry() {
        XdgAutostart login;
        const QString entry =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/autostart/" TAVO_DESKTOP_ID ".desktop");
        QFile::remove(entry);
        QCOMPARE(login.status(), platform::AutostartStatus::NotRegistered);
        QVERIFY(login.enable().done);
        QCOMPARE(login.status(), platform::AutostartStatus::Enabled);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(contents.contains(
            QByteArray("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"")));
        file.close();
        // The desktop's own switch turns it off without removing it.
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden = true\n");
        file.close();
        QCOMPARE(login.status(), platform::AutostartStatus::NotRegistered);
        QVERIFY(login.disable().done);
        QVERIFY(!QFile::exists(entry));
        QVERIFY(login.disable().done);
    }

    void desktopEntriesSurviveDamage() {
        const QByteArray good = "# an app\n[Desktop Entry]\nType=Application\nName=Vault\n"
                                "Name[de]=Tresor\nIcon=vault\nExec=env A=1 \"/opt/v/vault\" %U\n"
                                "[Desktop Action New]\nName=Other\n";
        const auto entry =
            ParseDesktopEntry(good, QStringLiteral("vault"), QStringLiteral("de_DE"));
        QCOMPARE(entry->name, QStringLiteral("Tresor"));
        QCOMPARE(entry->execName, QStringLiteral("vault"));
        QCOMPARE(entry->icon, QStringLiteral("vault"));
        for (const QByteArray& refused :
             {QByteArray("[Desktop Entry]\nType=Link\nName=x\n"),
              QByteArray("[Desktop Entry]\nType=Application\nHidden=true\n"),
              QByteArray("Type=Application\nName=outside any group\n"), QByteArray()})
            QVERIFY(!ParseDesktopEntry(refused, QStringLiteral("x"), QStringLiteral("C")));

        // Damaged copies never crash and never give an entry without a name.
        QRandomGenerator random(11);
        const char alphabet[] = "[]=\\\n\0\xff\xc3 #ATypeNam";
        for (int round = 0; round < 20000; ++round) {
            const QByteArray bytes =
                Mutated(good, random, QByteArray(alphabet, sizeof alphabet - 1), 8, 6);
            if (const auto damaged =
                    ParseDesktopEntry(bytes, QStringLiteral("x"), QStringLiteral("de_DE")))
                QVERIFY(!damaged->name.isEmpty());
        }

        // Read from a file the user chose: only a readable application entry counts.
        QTemporaryDir files;
        auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(files.path() + u'/' + name);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return file.fileName();
        };
        X11Workspace workspace;
        QCOMPARE(
            workspace.applicationInfoAt(write(QStringLiteral("org.x.Vault.desktop"), good))->name,
            QStringLiteral("Vault"));
        QVERIFY(!workspace.applicationInfoAt(write(QStringLiteral("junk.desktop"), "\x7f\0ELF")));
        QVERIFY(!workspace.applicationInfoAt(files.path()));
        QVERIFY(!workspace.applicationInfoAt(files.path() + QStringLiteral("/missing.desktop")));
    }

    void thumbnailsFromTheCacheOrThePicture() {
        QTemporaryDir files;
        ThumbnailCache thumbnailer;
        const QString picture = files.path() + QStringLiteral("/big.png");
        QImage big(1200, 600, QImage::Format_RGB32);
        big.fill(Qt::blue);
        QVERIFY(big.save(picture));
        QCOMPARE(thumbnailer.thumbnail(picture, QSize(300, 220)).size(), QSize(300, 150));

        // A cached thumbnail of the file as it is now wins; a stale one is ignored.
        const QString note = files.path() + QStringLiteral("/note.txt");
        QFile text(note);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QVERIFY(thumbnailer.thumbnail(note, QSize(300, 220)).isNull());
        const QString cache =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
            QStringLiteral("/thumbnails/large");
        QDir().mkpath(cache);
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(QUrl::fromLocalFile(note).toEncoded(), QCryptographicHash::Md5)
                .toHex());
        QImage thumb(256, 128, QImage::Format_RGB32);
        thumb.fill(Qt::red);
        auto writeThumb = [&](qint64 mtime) {
            thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
            QVERIFY(thumb.save(cache + u'/' + name + QStringLiteral(".png"), "PNG"));
        };
        writeThumb(QFileInfo(note).lastModified().toSecsSinceEpoch() - 100);
        QVERIFY(thumbnailer.thumbnail(note, QSize(300, 220)).isNull());
        writeThumb(QFileInfo(note).lastModified().toSecsSinceEpoch());
        QCOMPARE(thumbnailer.thumbnail(note, QSize(300, 220)).pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(
            thumbnailer.thumbnail(files.path() + QStringLiteral("/missing.png"), QSize(300, 220))
                .isNull());
    }

    void trayGlyphInk_data() {
        QTest::addColumn<std::optional<QColor>>("tray");
        QTest::addColumn<std::optional<QColor>>("panel");
        QTest::addColumn<bool>("darkPalette");
        QTest::addColumn<QColor>("ink");
        const std::optional<QColor> none;
        // Neither shade is pure white or black, so a result shows whether it was chosen for the
        // panel or taken from the palette.
        const QColor light(245, 245, 245), dark(28, 28, 30);
        QTest::newRow("the tray's own colour first")
            << std::optional(QColor(Qt::red)) << std::optional(QColor(Qt::black)) << false
            << QColor(Qt::red);
        // The panel outweighs the palette: 0x30 in each channel is dark, so the light ink is
        // expected although the desktop is light. The next row is the reverse.
        QTest::newRow("dark panel, light desktop")
            << none << std::optional(QColor(0x30, 0x30, 0x30)) << false << light;
        QTest::newRow("light panel, dark desktop")
            << none << std::optional(QColor(0xdc, 0xda, 0xd5)) << true << dark;
        QTest::newRow("panel unknown: the desktop's text")
            << none << none << true << QColor(Qt::white);
    }
    void trayGlyphInk() {
        QFETCH(std::optional<QColor>, tray);
        QFETCH(std::optional<QColor>, panel);
        QFETCH(bool, darkPalette);
        QFETCH(QColor, ink);
        QPalette palette;
        // The text colour is the fallback when neither tray nor panel is known; the window colour
        // keeps the palette consistent with it.
        palette.setColor(QPalette::WindowText, darkPalette ? Qt::white : Qt::black);
        palette.setColor(QPalette::Window, darkPalette ? Qt::black : Qt::white);
        QCOMPARE(TrayGlyphInk(tray, panel, palette), ink);
    }

    // What the X11 and Wayland clipboards keep of a copy: per group of names
    // the first that gives bytes, the whole copy or nothing past the limit,
    // and nothing more asked of an owner that gave up.
    void aCopysFormatsAreReadInOrder_data() {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("gaveUp");
        QTest::addColumn<bool>("tooLarge");
        const QString utf8 = QStringLiteral("text/plain;charset=utf-8"),
                      plain = QStringLiteral("text/plain"), png = QStringLiteral("image/png"),
                      html = QStringLiteral("text/html"), uris = QStringLiteral("text/uri-list");
        // An answer with empty bytes differs from one without bytes: this owner did reply, but had
        // nothing to give.
        const FormatAnswer words{QByteArray("words")}, nothing{QByteArray()};
        // The UTF-8 name is asked for first although plain text is offered first, so the reader's
        // own preference sets the order. Its empty answer then leads to the next name of the
        // group.
        QTest::newRow("the next name when one gives nothing")
            << QStringList{plain, utf8, uris}
            << Answers{{utf8, nothing}, {plain, words}, {uris, words}}
            << QStringList{utf8, plain, uris} << QStringList{plain, uris} << false << false;
        QTest::newRow("one name a group")
            << QStringList{utf8, plain, png} << Answers{{utf8, words}, {plain, words}, {png, words}}
            << QStringList{utf8, png} << QStringList{utf8, png} << false << false;
        // The five bytes of "words" and the limit less four make one byte too many, and the text
        // already read is dropped with the picture.
        QTest::newRow("past the limit, nothing")
            << QStringList{utf8, png}
            << Answers{{utf8, words}, {png, {QByteArray(ClipboardReadLimit - 4, 'p')}}}
            << QStringList{utf8, png} << QStringList() << false << true;
        // The picture is never asked for, but the text read before the owner gave up is kept.
        QTest::newRow("an owner that gives up is asked nothing more")
            << QStringList{utf8, html, png} << Answers{{utf8, words}, {html, {std::nullopt, true}}}
            << QStringList{utf8, html} << QStringList{utf8} << true << false;
    }

    void aCopysFormatsAreReadInOrder() {
        QFETCH(QStringList, offered);
        QFETCH(Answers, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, kept);
        QFETCH(bool, gaveUp);
        QFETCH(bool, tooLarge);
        QStringList fetched;
        // The lambda stands in for the clipboard's owner and notes each name as it is asked for.
        const ClipboardContents contents =
            ReadClipboardFormats(offered, [&](const QString& mime, qsizetype limit) {
                fetched.append(mime);
                FormatAnswer answer = answers.value(mime);
                // Keeps to the limit as a real fetch would: an oversized answer carries no bytes,
                // only the mark that it was too large.
                if (answer.bytes && answer.bytes->size() > limit)
                    return FormatAnswer{{}, false, true};
                return answer;
            });
        // Compared unsorted, because the order of asking is part of what is tested. The names kept
        // are sorted below, as their order is not.
        QCOMPARE(fetched, asked);
        QStringList read;
        for (auto it = contents.reads.cbegin(); it != contents.reads.cend(); ++it)
            if (it.value()) read.append(it.key());
        read.sort();
        kept.sort();
        QCOMPARE(read, kept);
        QCOMPARE(contents.ownerGaveUp, gaveUp);
        QCOMPARE(contents.tooLarge, tooLarge);
    }

    // A Wayland copy comes through a pipe its owner writes into: read whole,
    // bounded, and given up on when no longer wanted.
    // Several items pasted at once become one copy. A rich-text app takes
    // its HTML alone, so where some items have HTML the others' text joins
    // it as HTML, escaped and broken into the same lines.
    void severalItemsJoinInOneCopy_data() {
        QTest::addColumn<QList<platform::PasteboardItem>>("items");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<QByteArray>>("html"); // nullopt: none offered
        using namespace PasteboardType;
        using Items = QList<platform::PasteboardItem>;
        QTest::newRow("rich, then plain")
            << Items{{{String, "first"}, {Html, "<b>first</b>"}},
                     {{String, "a < b & \"c\"\nline 2"}}}
            << QByteArray("first\na < b & \"c\"\nline 2")
            << std::optional<QByteArray>("<b>first</b>\na &lt; b &amp; &quot;c&quot;<br>line 2");
        QTest::newRow("plain, then rich")
            << Items{{{String, "one\r\ntwo"}}, {{String, "r"}, {Html, "<i>r</i>"}}}
            << QByteArray("one\r\ntwo\nr") << std::optional<QByteArray>("one<br>two\n<i>r</i>");
        QTest::newRow("each rich")
            << Items{{{String, "1"}, {Html, "<i>1</i>"}}, {{String, "2"}, {Html, "<i>2</i>"}}}
            << QByteArray("1\n2") << std::optional<QByteArray>("<i>1</i>\n<i>2</i>");
        QTest::newRow("all plain: no HTML") << Items{{{String, "x"}}, {{String, "y"}}}
                                            << QByteArray("x\ny") << std::optional<QByteArray>();
        QTest::newRow("a picture has no text to join")
            << Items{{{String, "1"}, {Html, "<i>1</i>"}}, {{Png, "png"}}} << QByteArray("1")
            << std::optional<QByteArray>("<i>1</i>");
    }
    void severalItemsJoinInOneCopy() {
        QFETCH(QList<platform::PasteboardItem>, items);
        QFETCH(QByteArray, text);
        QFETCH(std::optional<QByteArray>, html);
        const std::unique_ptr<QMimeData> mime(MimeDataForItems(items, false));
        QCOMPARE(mime->data(QStringLiteral("text/plain;charset=utf-8")), text);
        QCOMPARE(mime->hasFormat(QStringLiteral("text/html")), html.has_value());
        if (html) QCOMPARE(mime->data(QStringLiteral("text/html")), *html);
    }

    // A Wayland copy comes through a pipe its owner writes into: read whole,
    // bounded, and given up on when no longer wanted.
    void aPipeIsReadWithinItsBounds() {
        int ends[2];
        QVERIFY(MakeReadPipe(ends));
        const QByteArray bytes(200 * 1024, 'b'); // more than a pipe holds at once
        // The writer needs its own thread: with more bytes than the pipe holds, it blocks until
        // the other end is read.
        std::thread writer([&] { WritePipe(ends[1], bytes); });
        // The limit equals the size exactly, which still counts as within bounds.
        const FormatAnswer whole = ReadPipe(ends[0], bytes.size(), [] { return true; });
        writer.join();
        ::close(ends[0]);
        QCOMPARE(whole.bytes, bytes);
        QVERIFY(!whole.gaveUp && !whole.tooLarge);

        QVERIFY(MakeReadPipe(ends));
        std::thread larger([&] { WritePipe(ends[1], bytes); });
        // One byte less than is sent, 204799 against 204800, is enough to give up the whole read;
        // no shortened copy comes back.
        const FormatAnswer cut = ReadPipe(ends[0], bytes.size() - 1, [] { return true; });
        ::close(ends[0]); // the writer stops at once, without ending the program
        // Joining before the close could hang, since the writer may be blocked on a full pipe that
        // nobody reads any more.
        larger.join();
        QVERIFY(cut.tooLarge);
        QVERIFY(!cut.bytes);

        QVERIFY(MakeReadPipe(ends));
        // Nothing is written and the write end stays open, so the pipe never reports its end. Only
        // the callback's false can stop this read.
        const FormatAnswer silent = ReadPipe(ends[0], 10, [] { return false; });
        ::close(ends[0]);
        ::close(ends[1]);
        QVERIFY(silent.gaveUp);
        QVERIFY(!silent.bytes);
    }

    // In a quick run of copies, one read whole before the report of the next
    // was handled still counts; one whose read the next cut short does not,
    // unless the copy is read from an offer of its own, which reads on.
    void aCopyReadWholeCountsThoughTheNextFollowsAtOnce_data() {
        QTest::addColumn<bool>("readBeforeTheNext");
        QTest::addColumn<bool>("cutsShort");
        QTest::addColumn<QStringList>("announced");
        const QStringList both{QStringLiteral("first"), QStringLiteral("second")};
        QTest::newRow("read whole") << true << true << both;
        QTest::newRow("cut short") << false << true << QStringList{QStringLiteral("second")};
        QTest::newRow("read on, an offer of its own") << false << false << both;
    }

    void aCopyReadWholeCountsThoughTheNextFollowsAtOnce() {
        QFETCH(bool, readBeforeTheNext);
        QFETCH(bool, cutsShort);
        QFETCH(QStringList, announced);
        TextCopies clipboard;
        clipboard.cutsShort = cutsShort;
        QStringList seen;
        connect(&clipboard, &platform::Clipboard::changed, this,
                [&] { seen.append(clipboard.string(PasteboardType::String).value_or(QString())); });
        clipboard.copy("first");
        // Its types are read, then its formats are asked for.
        QTRY_VERIFY(clipboard.formatsStarted.available() > 0);
        if (readBeforeTheNext) {
            clipboard.go.release();
            // Read, and not yet handed over: no event has been handled since.
            QVERIFY(clipboard.formatsDone.tryAcquire(1, 5000));
        }
        clipboard.copy("second");
        if (!readBeforeTheNext && cutsShort) {
            QVERIFY(clipboard.formatsDone.tryAcquire(1, 5000)); // ends at its next look
        } else if (!readBeforeTheNext) {
            // The first's read looks again after the second came, and reads on.
            clipboard.looks.acquire(clipboard.looks.available());
            QVERIFY(clipboard.looks.tryAcquire(2, 5000));
            QCOMPARE(clipboard.formatsDone.available(), 0);
        }
        // The owners answer: the first's, when its read still waits, then the second's.
        clipboard.go.release(readBeforeTheNext || cutsShort ? 1 : 2);
        QTRY_COMPARE(seen, announced);
        QCOMPARE(clipboard.changeCount(), announced.size());
    }

    // The values of a dock's _NET_WM_STRUT_PARTIAL, else of its _NET_WM_STRUT.
    void aDocksStrutIsRead_data() {
        using Values = QList<quint32>;
        QTest::addColumn<Values>("partial");
        QTest::addColumn<Values>("whole");
        QTest::addColumn<std::optional<Strut>>("strut");
        constexpr quint32 Edge = 0xFFFFFFFF;
        const Values trayer{0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 1598, 1599};
        const Strut bottomRight{0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 1598, 1599};
        QTest::newRow("partial") << trayer << Values{} << std::optional(bottomRight);
        QTest::newRow("partial before the older one")
            << trayer << Values{30, 0, 0, 0} << std::optional(bottomRight);
        QTest::newRow("older one alone, over whole edges")
            << Values{} << Values{30, 0, 24, 0}
            << std::optional(Strut{30, 0, 24, 0, 0, Edge, 0, Edge, 0, Edge, 0, Edge});
        QTest::newRow("partial cut short, the older one whole")
            << trayer.mid(0, 11) << Values{0, 0, 0, 28}
            << std::optional(Strut{0, 0, 0, 28, 0, Edge, 0, Edge, 0, Edge, 0, Edge});
        QTest::newRow("both cut short")
            << trayer.mid(0, 11) << Values{0, 0, 0} << std::optional<Strut>();
        QTest::newRow("none") << Values{} << Values{} << std::optional<Strut>();
    }

    void aDocksStrutIsRead() {
        QFETCH(QList<quint32>, partial);
        QFETCH(QList<quint32>, whole);
        QFETCH(std::optional<Strut>, strut);
        QCOMPARE(ReadStrut(partial, whole), strut);
    }

    // The room on one monitor, from the struts of the docks and the window
    // manager's one work area for the whole desktop. Two monitors of
    // 800x1000 side by side unless a row says otherwise.
    void eachMonitorHasItsOwnWorkArea_data() {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<int>("monitors");
        QTest::addColumn<PanelReservations>("reservations");
        QTest::addColumn<QRect>("expected");
        const QRect left(0, 0, 800, 1000), right(800, 0, 800, 1000), whole(0, 0, 1600, 1000);
        const QSize root(1600, 1000);
        constexpr quint32 Edge = 0xFFFFFFFF;
        // A panel along the bottom of the right monitor, 40 high.
        const Strut rightBottom{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 800, 1599};
        const PanelReservations rightPanel{{rightBottom}, QRect(0, 0, 1600, 960), root};

        QTest::newRow("one monitor, the tray's panel")
            << whole << 1
            << PanelReservations{{{0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 1598, 1599}},
                                 QRect(0, 0, 1600, 972),
                                 root}
            << QRect(0, 0, 1600, 972);
        QTest::newRow("one monitor, a margin of the window manager's own")
            << whole << 1 << PanelReservations{{rightBottom}, QRect(0, 10, 1600, 950), root}
            << QRect(0, 10, 1600, 950);
        QTest::newRow("the monitor with the panel")
            << right << 2 << rightPanel << QRect(800, 0, 800, 960);
        QTest::newRow("the monitor beside it, whatever the desktop's work area says")
            << left << 2 << rightPanel << left;
        QTest::newRow("a panel over the whole bottom edge, left")
            << left << 2
            << PanelReservations{{{0, 0, 0, 30, 0, Edge, 0, Edge, 0, Edge, 0, Edge}}, {}, root}
            << QRect(0, 0, 800, 970);
        QTest::newRow("a panel over the whole bottom edge, right")
            << right << 2
            << PanelReservations{{{0, 0, 0, 30, 0, Edge, 0, Edge, 0, Edge, 0, Edge}}, {}, root}
            << QRect(800, 0, 800, 970);
        // Between the monitors, a panel on the right one's left edge reserves
        // the left monitor whole as well.
        const PanelReservations inner{{{848, 0, 0, 0, 0, 999, 0, 0, 0, 0, 0, 0}}, {}, root};
        QTest::newRow("a panel on the inner edge, its monitor")
            << right << 2 << inner << QRect(848, 0, 752, 1000);
        QTest::newRow("a panel on the inner edge, the monitor it would cover")
            << left << 2 << inner << left;
        const PanelReservations rightEdge{{{0, 50, 0, 0, 0, 0, 0, 999, 0, 0, 0, 0}}, {}, root};
        QTest::newRow("a panel on the right edge, its monitor")
            << right << 2 << rightEdge << QRect(800, 0, 750, 1000);
        QTest::newRow("a panel on the right edge, the other monitor")
            << left << 2 << rightEdge << left;
        const PanelReservations top{{{0, 0, 32, 0, 0, 0, 0, 0, 0, 799, 0, 0}}, {}, root};
        QTest::newRow("a top panel on the left monitor")
            << left << 2 << top << QRect(0, 32, 800, 968);
        QTest::newRow("a top panel, the other monitor") << right << 2 << top << right;
        // One above the other: the upper one lies above the lower's panel.
        const PanelReservations stacked{
            {{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1599}}, {}, QSize(1600, 2000)};
        QTest::newRow("stacked, the lower monitor's bottom panel")
            << QRect(0, 1000, 1600, 1000) << 2 << stacked << QRect(0, 1000, 1600, 960);
        QTest::newRow("stacked, the upper monitor") << whole << 2 << stacked << whole;
        // A shorter left monitor: its bottom panel lies well above the root's edge.
        const PanelReservations shorter{{{0, 0, 0, 430, 0, 0, 0, 0, 0, 0, 0, 799}}, {}, root};
        QTest::newRow("a shorter monitor's bottom panel")
            << QRect(0, 0, 800, 600) << 2 << shorter << QRect(0, 0, 800, 570);
        QTest::newRow("beside a shorter monitor's bottom panel") << right << 2 << shorter << right;
        // XWayland: the compositor's panels are no X11 windows, its work area all there is.
        QTest::newRow("no docks, the window manager's work area")
            << right << 2 << PanelReservations{{}, QRect(0, 32, 1600, 968), root}
            << QRect(800, 32, 800, 968);
        QTest::newRow("a work area off the monitor")
            << whole << 1 << PanelReservations{{}, QRect(2000, 0, 10, 10), root} << whole;
        QTest::newRow("no window manager")
            << right << 2 << PanelReservations{{}, {}, root} << right;
        QTest::newRow("struts that leave nothing")
            << whole << 1
            << PanelReservations{{{900, 900, 0, 0, 0, 999, 0, 999, 0, 0, 0, 0}}, {}, root} << whole;
    }

    void eachMonitorHasItsOwnWorkArea() {
        QFETCH(QRect, monitor);
        QFETCH(int, monitors);
        QFETCH(PanelReservations, reservations);
        QFETCH(QRect, expected);
        QCOMPARE(MonitorWorkArea(monitor, monitors, reservations), expected);
    }

    void keyringRoundTrip() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a keyring");
        using Outcome = platform::KeychainSecret::Outcome;
        SecretServiceKeychain keychain;
        const QString service = QStringLiteral("org.tavo.Tests.session");
        const QString account = QStringLiteral("https://127.0.0.1:1/api/tavo/");
        QVERIFY(keychain.remove(service, account));
        QCOMPARE(keychain.read(service, account).outcome, Outcome::Absent);
        const QByteArray secret("bplist00 not really\x00\xff", 22);
        QCOMPARE(keychain.write(service, account, secret), platform::KeychainStore::Stored);
        const platform::KeychainSecret read = keychain.read(service, account);
        QCOMPARE(read.outcome, Outcome::Found);
        QCOMPARE(read.data, secret);
        QCOMPARE(keychain.read(service, QStringLiteral("another endpoint")).outcome,
                 Outcome::Absent);
        QVERIFY(keychain.remove(service, account));
        QCOMPARE(keychain.read(service, account).outcome, Outcome::Absent);
    }
};

// The include below brings in the meta-object code for the class, which Q_OBJECT in a source file
// needs and through which Qt Test finds the slots.
TAVO_TEST_MAIN(TestLinuxServices)
#include "test_linux_services.moc"
