// Capture: which copies become clips, with which type, text and extras.

#include "fixtures.h"
#include "history/capture.h"
#include "platform/pasteboard_types.h"
#include "test_support.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>

using platform::PasteboardItem;
using Items = QList<PasteboardItem>;
namespace PT = PasteboardType;

namespace {

// Makes a one-item copy's item holding nothing but the plain-text format. Tests that need a marker
// or a second format spell the item out instead.
PasteboardItem text(const QByteArray& t) {
    return {{PT::String, t}};
}

// The length is given so the array holds exactly these 17 bytes: one for the escape and sixteen
// for the readable part. They need not decode as a picture, since the fake recogniser looks its
// results up by the bytes themselves.
const QByteArray PngBytes("\x89PNG fake picture", 17);

// Tests tell programs apart by id alone. The name is the same for each of them, and copies()
// expects to find it on the recorded clip.
platform::RunningApp app(const QString& id) {
    return {900, 9, id, QStringLiteral("Some App")};
}

// Capture of a signed-out history, watching from construction on.
struct Capturing : GuestHistory {
    Capture capture{platform, defaults, history};
    QSignalSpy problems{&capture, &Capture::problem};
    Capturing() { capture.start(); }
};

} // namespace

class TestCapture : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test and before each data row, so no row sees clips or defaults left by the
    // one before it.
    void init() { ResetUserFiles(); }

    void copies_data() {
        QTest::addColumn<Items>("items");
        QTest::addColumn<QString>("type"); // empty: nothing is recorded
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("site");
        const QByteArray longLink = "https://example.org/" + QByteArray(4095 - 20, 'a');
        QTest::newRow("text") << Items{text("hello")} << QStringLiteral("Text")
                              << QStringLiteral("hello") << QString();
        QTest::newRow("https link")
            << Items{text("https://www.example.org/a?b")} << QStringLiteral("Link")
            << QStringLiteral("https://www.example.org/a?b") << QStringLiteral("www.example.org");
        QTest::newRow("http link")
            << Items{text("http://example.org")} << QStringLiteral("Link")
            << QStringLiteral("http://example.org") << QStringLiteral("example.org");
        QTest::newRow("link of 4,095 characters")
            << Items{text(longLink)} << QStringLiteral("Link") << QString::fromLatin1(longLink)
            << QStringLiteral("example.org");
        QTest::newRow("link of 4,096 characters")
            << Items{text(longLink + "a")} << QStringLiteral("Text")
            << QString::fromLatin1(longLink + "a") << QString();
        QTest::newRow("mailto") << Items{text("mailto:me@example.org")} << QStringLiteral("Text")
                                << QStringLiteral("mailto:me@example.org") << QString();
        QTest::newRow("ftp") << Items{text("ftp://example.org/f")} << QStringLiteral("Text")
                             << QStringLiteral("ftp://example.org/f") << QString();
        QTest::newRow("link with a space")
            << Items{text("https://example.org/a b")} << QStringLiteral("Text")
            << QStringLiteral("https://example.org/a b") << QString();
        QTest::newRow("url only") << Items{{{PT::Url, "https://example.org/u"}}}
                                  << QStringLiteral("Link")
                                  << QStringLiteral("https://example.org/u")
                                  << QStringLiteral("example.org");
        QTest::newRow("image with text")
            << Items{{{PT::String, "caption"}, {PT::Png, PngBytes}}} << QStringLiteral("Image")
            << QStringLiteral("caption") << QString();
        QTest::newRow("image alone") << Items{{{PT::Tiff, "II*\x00tiff"}}}
                                     << QStringLiteral("Image") << QString() << QString();
        QTest::newRow("file before image and link")
            << Items{{{PT::String, "https://example.org"},
                      {PT::Png, PngBytes},
                      {PT::FileUrl, "file:///home/me/Report%202.pdf"}}}
            << QStringLiteral("File") << QStringLiteral("Report 2.pdf") << QString();
        QTest::newRow("folder") << Items{{{PT::FileUrl, "file:///home/me/Projects/"}}}
                                << QStringLiteral("File") << QStringLiteral("Projects")
                                << QString();
        QTest::newRow("second file item")
            << Items{text("x"), {{PT::FileUrl, "file:///tmp/b.txt"}}} << QStringLiteral("File")
            << QStringLiteral("b.txt") << QString();
        QTest::newRow("concealed") << Items{{{PT::String, "pw"}, {PT::Concealed, "secret"}}}
                                   << QString() << QString() << QString();
        QTest::newRow("transient on a later item")
            << Items{text("a"),
                     {{PT::FileUrl, "file:///tmp/a"},
                      {QStringLiteral("org.nspasteboard.TransientType"), ""}}}
            << QString() << QString() << QString();
        QTest::newRow("remote clipboard")
            << Items{{{PT::String, "a"}, {QStringLiteral("com.apple.is-remote-clipboard"), "1"}}}
            << QString() << QString() << QString();
        QTest::newRow("only custom types")
            << Items{{{QStringLiteral("application/x-custom"), "data"}}} << QString() << QString()
            << QString();
        QTest::newRow("only empty data")
            << Items{{{PT::String, ""}, {PT::Html, ""}}} << QString() << QString() << QString();
        // A copy with no plain text gets the words of its page or rich text.
        QTest::newRow("page alone")
            << Items{{{PT::Html, "<html><body><p>Only <b>HTML</b> &amp; its text</p>"
                                 "<img src=\"a.png\"></body></html>"}}}
            << QStringLiteral("Text") << QStringLiteral("Only HTML & its text") << QString();
        QTest::newRow("rich text alone")
            << Items{{{PT::Rtf, "{\\rtf1\\ansi Some {\\b bold} words}"}}} << QStringLiteral("Text")
            << QStringLiteral("Some bold words") << QString();
        QTest::newRow("plain text before the page")
            << Items{{{PT::String, "plain"}, {PT::Html, "<p>marked up</p>"}}}
            << QStringLiteral("Text") << QStringLiteral("plain") << QString();
        // Its first 256 KB end inside an "ö", which is left out whole.
        const QByteArray longPage =
            "<p><b>" + QByteArray("w\xc3\xb6rds ").repeated(40000) + "</b></p>";
        QTest::newRow("a long page, read as far as 256 KB")
            << Items{{{PT::Html, longPage}}} << QStringLiteral("Text")
            << QStringLiteral("wörds ").repeated(37448) + u'w' << QString();
        QTest::newRow("a page of one picture") << Items{{{PT::Html, "<img src=\"a.png\">"}}}
                                               << QStringLiteral("Text") << QString() << QString();
    }

    void copies() {
        QFETCH(Items, items);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, site);
        Capturing t;
        QSignalSpy links(&t.capture, &Capture::linkCaptured);
        t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.gnome.TextEditor")));
        t.platform.fakeClipboard.copy(items);
        t.capture.capture();
        QCOMPARE(t.capture.changes(), t.platform.fakeClipboard.count);
        if (type.isEmpty()) {
            QVERIFY(t.history.clips().isEmpty());
            QVERIFY(t.problems.isEmpty());
            QVERIFY(links.isEmpty());
            return;
        }
        QCOMPARE(t.history.clips().size(), 1);
        const Clip clip = t.history.clips().first();
        // A web link is handed on for its preview, as it was saved.
        const bool link = clip->type() == ClipType::Link;
        QCOMPARE(links.size(), link ? 1 : 0);
        if (link) {
            QCOMPARE(links.first().at(0).value<Clip>(), clip);
            QCOMPARE(links.first().at(1).toUrl().host(), site);
        }
        QCOMPARE(clip->type() ? ClipTypeName(*clip->type()) : QString(), type);
        QCOMPARE(TextOf(clip->text), text);
        QCOMPARE(TextOf(clip->site()), site);
        QCOMPARE(clip->site().has_value(), !site.isEmpty());
        QCOMPARE(clip->desktopId(), QStringLiteral("org.gnome.TextEditor"));
        QCOMPARE(clip->app(), QStringLiteral("Some App"));
        // Every kept, non-empty format of every item is stored.
        const QList<ClipItem> stored = clip->items.value_or(QList<ClipItem>());
        int expectedItems = 0;
        for (const PasteboardItem& item : items) {
            ClipItem expected;
            for (auto it = item.cbegin(); it != item.cend(); ++it)
                if (PT::Kept.contains(it.key()) && !it.value().isEmpty())
                    expected.setData(it.key(), it.value());
            if (expected.formats.isEmpty()) continue;
            QCOMPARE(stored.value(expectedItems++), expected);
        }
        QCOMPARE(stored.size(), expectedItems);
    }

    void captureLimit_data() {
        // Bytes added to the second item beyond the limit.
        QTest::addColumn<qsizetype>("extra");
        QTest::addColumn<bool>("recorded");
        // 7,340,032 is 7 × 1,024 × 1,024, and the limit itself is still allowed.
        QTest::newRow("exactly 7,340,032 bytes") << qsizetype(0) << true;
        QTest::newRow("one byte more") << qsizetype(1) << false;
    }

    void captureLimit() {
        QFETCH(qsizetype, extra);
        QFETCH(bool, recorded);
        Capturing t;
        // Two items whose kept formats add up to the limit (plus extra).
        const QByteArray half(7340032 / 2, 'a');
        // Neither item comes near the limit alone, so the sum over the items must be what is
        // checked: 3,670,016 + 3,670,016 fits, and one more byte gives 7,340,033, which does not.
        // The 100 bytes of "x-ignored" would push the first row over if formats that are not kept
        // were counted.
        t.platform.fakeClipboard.copy(
            {{{PT::String, half}, {QStringLiteral("x-ignored"), QByteArray(100, 'z')}},
             {{PT::Html, half + QByteArray(extra, 'b')}}});
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), recorded ? 1 : 0);
        QCOMPARE(t.problems.size(), recorded ? 0 : 1);
        if (!recorded)
            QCOMPARE(t.problems.first().first().toString(),
                     QStringLiteral("Clipboard item exceeds Tavo’s 7 MB capture limit."));
        t.capture.capture(); // consumed: never retried
        QCOMPARE(t.history.clips().size(), recorded ? 1 : 0);
    }

    void linksAreNotHandedOnWhenPreviewsAreOff() {
        Capturing t;
        t.defaults.setValue(SettingsKey::DisablePreviews, true);
        QSignalSpy links(&t.capture, &Capture::linkCaptured);
        t.platform.fakeClipboard.copy({text("https://example.org/")});
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);
        QVERIFY(links.isEmpty());
    }

    void excludedAppsInAnyLetterCase() {
        Capturing t;
        t.defaults.setValue(SettingsKey::Excluded,
                            QStringLiteral("  com.apple.Passwords\n\tORG.Example.Vault  other"));
        for (const QString& id :
             {QStringLiteral("org.example.vault"), QStringLiteral("com.apple.passwords")}) {
            t.platform.fakeWorkspace.activateApp(app(id));
            t.platform.fakeClipboard.copy({text("secret")});
            t.capture.capture();
        }
        QVERIFY(t.history.clips().isEmpty());
        t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.example.vaultish")));
        t.platform.fakeClipboard.copy({text("fine")});
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);
    }

    void onlyNewCopiesAreRecorded() {
        FakePlatform platform;
        platform.fakeClipboard.copy({text("before launch")});
        Settings defaults(SettingsPath());
        History history(platform, defaults);
        Capture capture(platform, defaults, history);
        capture.start();
        capture.capture();
        QVERIFY(history.clips().isEmpty());

        // A pass with no change reads nothing.
        const int reads = platform.fakeClipboard.reads;
        capture.capture();
        QCOMPARE(platform.fakeClipboard.reads, reads);

        platform.fakeClipboard.copy({text("after launch")});
        capture.capture();
        capture.capture();
        QCOMPARE(history.clips().size(), 1);

        // Tavo's own writes are seen, not recorded.
        platform.fakeClipboard.writeItems({text("own")}, false);
        capture.noteOwnWrite();
        capture.capture();
        QCOMPARE(history.clips().size(), 1);
    }

    void pausedOrDisabledCopiesAreNeverRecorded() {
        Capturing t;
        // The pause is an absolute time in seconds, here fifteen minutes ahead.
        t.capture.setPauseUntil(qint64(Now()) + 900);
        t.platform.fakeClipboard.copy({text("while paused")});
        t.capture.capture();
        // Zero ends the pause. The pass that follows must still leave the copy alone, because the
        // paused pass has already used up that change; otherwise pausing would merely delay the
        // recording.
        t.capture.setPauseUntil(0);
        t.capture.capture();
        QVERIFY(t.history.clips().isEmpty());

        // Set while the capture is already running, so the switch must take effect without a
        // restart. It is cleared before the second pass, so that an empty history then shows the
        // copy was used up and not just blocked again.
        qputenv(EnvironmentVariable::DisableCapture, "yes");
        t.platform.fakeClipboard.copy({text("while disabled")});
        t.capture.capture();
        qunsetenv(EnvironmentVariable::DisableCapture);
        t.capture.capture();
        QVERIFY(t.history.clips().isEmpty());
    }

    // A copy that will not be recorded is known by its types alone: its bytes
    // (a password, often) are never read into Tavo's memory.
    void copiesKeptOutAreNeverRead() {
        Capturing t;
        t.defaults.setValue(SettingsKey::Excluded, QStringLiteral("org.example.vault"));
        // Turned down by the filter the clipboard asks before reading.
        t.capture.setPauseUntil(qint64(Now()) + 900);
        t.platform.fakeClipboard.copy({text("while paused")});
        QVERIFY(t.platform.fakeClipboard.unread);
        t.capture.capture();
        t.capture.setPauseUntil(0);
        t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.example.vault")));
        t.platform.fakeClipboard.copy({text("from the vault")});
        QVERIFY(t.platform.fakeClipboard.unread);
        t.capture.capture();
        t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.example.notes")));
        t.platform.fakeClipboard.copy({{{PT::String, "hunter2"}, {PT::Concealed, ""}}});
        QVERIFY(t.platform.fakeClipboard.unread);
        t.capture.capture();
        QCOMPARE(t.platform.fakeClipboard.reads, 0);
        QVERIFY(t.history.clips().isEmpty());
        t.platform.fakeClipboard.copy({text("fine")});
        QVERIFY(!t.platform.fakeClipboard.unread);
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);
        // A copy the desktop found too large is refused whole, with the reason.
        t.platform.fakeClipboard.copy({text("a small part of a large copy")});
        t.platform.fakeClipboard.tooLarge = true;
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);
        QCOMPARE(t.problems.size(), 1);
        QCOMPARE(t.problems.first().first().toString(),
                 QStringLiteral("Clipboard item exceeds Tavo’s 7 MB capture limit."));
    }

    void pauseEndingRestoresTheIconWithinAPass() {
        // Launched whole: the tray icon shows the pause.
        LaunchedTavo t;
        t.tavo.capture().setPauseUntil(qint64(Now()) + 1);
        QVERIFY(t.tavo.statusShowsPause());
        QCOMPARE(t.platform.fakeTrayIcon.toolTip, QStringLiteral("Tavo · Capture paused"));
        // Nobody resumes: the once-a-second pass sees the pause run out.
        QTRY_VERIFY_WITH_TIMEOUT(!t.tavo.statusShowsPause(), 3000);
        QCOMPARE(t.platform.fakeTrayIcon.toolTip, QStringLiteral("Tavo · Shift+Super+V"));
    }

    void contentsChangingWhileReadAreLeftToTheNextPass() {
        Capturing t;
        t.platform.fakeClipboard.copy({text("first")});
        // Acts as another program copying in the middle of a read. What was being read may then
        // mix two copies, so the pass must drop it.
        t.platform.fakeClipboard.onRead = [&] {
            t.platform.fakeClipboard.onRead = nullptr;
            t.platform.fakeClipboard.copy({text("second")});
        };
        t.capture.capture();
        // The interrupted pass records neither copy and must not mark the new one as seen, or the
        // next pass would skip "second".
        QVERIFY(t.history.clips().isEmpty());
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);
        QCOMPARE(TextOf(t.history.clips().first()->text), QStringLiteral("second"));
    }

    void aReportedCopyIsRecordedAtOnce() {
        Capturing t;
        t.platform.fakeClipboard.copy({text("one")});
        emit t.platform.fakeClipboard.changed();
        QTRY_COMPARE_WITH_TIMEOUT(t.history.clips().size(), 1, 400); // well before the 1-s pass
        t.platform.fakeClipboard.copy({text("two")});
        emit t.platform.fakeClipboard.changed();
        QTRY_COMPARE_WITH_TIMEOUT(t.history.clips().size(), 2, 400);

        // The next copy reported from the event loop right after: both count.
        t.platform.fakeClipboard.copy({text("three")});
        emit t.platform.fakeClipboard.changed();
        QMetaObject::invokeMethod(
            &t.platform.fakeClipboard,
            [&] {
                t.platform.fakeClipboard.copy({text("four")});
                emit t.platform.fakeClipboard.changed();
            },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(t.history.clips().size(), 4, 400);
    }

    // Each copy made while a dialog of Tavo's is up is recorded, though the
    // next one replaces it on the clipboard before the dialog closes.
    void copiesWhileADialogIsUpAreEachRecorded() {
        LaunchedTavo t;
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QApplication::activeModalWidget());
        const auto newest = [&] {
            const ClipList& clips = t.history().clips();
            return clips.isEmpty() ? QString() : TextOf(clips.last()->text);
        };
        for (const char* copied : {"one", "two", "three"}) {
            t.platform.fakeClipboard.copy({text(copied)});
            emit t.platform.fakeClipboard.changed();
            QTRY_COMPARE_WITH_TIMEOUT(newest(), QString::fromLatin1(copied), 2000);
        }
        QCOMPARE(t.history().clips().size(), 3);
    }

    void aCopyOfferedAgainIsNoNewCopy_data() {
        QTest::addColumn<Items>("again");
        QTest::addColumn<double>("age");      // of the recorded clip when it comes again
        QTest::addColumn<QString>("between"); // what happens before it comes again
        QTest::addColumn<bool>("recorded");
        const Items copied{{{PT::String, "kept"}, {PT::Html, "<b>kept</b>"}}};
        QTest::newRow("the same formats at once") << copied << 0.0 << QString() << false;
        QTest::newRow("the same after its program exited")
            << copied << 0.0 << QStringLiteral("exit") << false;
        QTest::newRow("the same after Tavo took it over")
            << copied << 0.0 << QStringLiteral("kept by Tavo") << false;
        QTest::newRow("the same a minute later") << copied << 60.0 << QString() << true;
        QTest::newRow("the same a minute later, as its program exits")
            << copied << 60.0 << QStringLiteral("exit") << false;
        QTest::newRow("a format fewer") << Items{text("kept")} << 0.0 << QString() << true;
        QTest::newRow("a format more")
            << Items{{{PT::String, "kept"}, {PT::Html, "<b>kept</b>"}, {PT::Rtf, "{\\rtf1 kept}"}}}
            << 0.0 << QString() << true;
        QTest::newRow("other bytes")
            << Items{{{PT::String, "kept"}, {PT::Html, "<i>kept</i>"}}} << 0.0 << QString() << true;
        QTest::newRow("a second item")
            << Items{copied.first(), text("more")} << 0.0 << QString() << true;
        QTest::newRow("the same after another copy")
            << copied << 0.0 << QStringLiteral("another copy") << true;
        QTest::newRow("the same after its clip was deleted")
            << copied << 0.0 << QStringLiteral("delete") << true;
    }

    // What a keeper brings back when the program of a copy exits, or a
    // desktop offers again, is the copy Tavo recorded a moment ago, not a new
    // one. The same copied again later is.
    void aCopyOfferedAgainIsNoNewCopy() {
        QFETCH(Items, again);
        QFETCH(double, age);
        QFETCH(QString, between);
        QFETCH(bool, recorded);
        Capturing t;
        t.defaults.setValue(SettingsKey::KeepClipboard, between == u"kept by Tavo");
        t.platform.fakeClipboard.copy({{{PT::String, "kept"}, {PT::Html, "<b>kept</b>"}}});
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);
        Clip first = t.history.clips().first();
        first.edit().date = Now() - age;
        t.history.saveClip(first);
        if (between == u"exit" || between == u"kept by Tavo") t.platform.fakeClipboard.ownerExits();
        if (between == u"kept by Tavo") QCOMPARE(t.platform.fakeClipboard.keeps, 1);
        if (between == u"another copy") {
            t.platform.fakeClipboard.copy({text("another")});
            t.capture.capture();
        }
        if (between == u"delete") t.history.deleteObject(first);
        const qsizetype before = t.history.clips().size();
        t.platform.fakeClipboard.copy(again);
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), before + (recorded ? 1 : 0));
        if (recorded) return;
        // Brought back, it is the recorded copy on the clipboard: should its
        // keeper go too, Tavo keeps it.
        t.defaults.setValue(SettingsKey::KeepClipboard, true);
        const int keeps = t.platform.fakeClipboard.keeps;
        t.platform.fakeClipboard.ownerExits();
        QCOMPARE(t.platform.fakeClipboard.keeps, keeps + 1);
    }

    void reofferWindow_data() {
        QTest::addColumn<double>("secondsSince");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("reoffer");
        QTest::newRow("at once") << 0.0 << true << true;
        QTest::newRow("at the end of the window") << ReofferWindowSeconds << true << true;
        QTest::newRow("a moment later") << ReofferWindowSeconds + 0.01 << true << false;
        QTest::newRow("before it, by a clock set back") << -1.0 << true << false;
        QTest::newRow("other bytes at once") << 0.0 << false << false;
    }

    void reofferWindow() {
        QFETCH(double, secondsSince);
        QFETCH(bool, same);
        QFETCH(bool, reoffer);
        ClipItem recorded;
        recorded.setData(PT::String, "words");
        ClipItem copy;
        copy.setData(PT::String, same ? "words" : "other words");
        QCOMPARE(IsReoffer({copy}, {recorded}, secondsSince), reoffer);
    }

    void aCopyWhoseProgramExitsStaysOnTheClipboard() {
        // Each case copies, and then the program that copied exits.
        struct Case {
            const char* name;
            Items copied;
            std::function<void(Capturing&)> before; // runs before the copy
            std::function<void(Capturing&)> after;  // runs between recording and the exit
            bool kept;
        };
        const Items plain{text("kept?")};
        const auto nothing = [](Capturing&) {};
        const Case cases[] = {
            {"recorded", plain, nothing, nothing, true},
            // The copy recorded before it must not come back in its place either.
            {"concealed",
             {{{PT::String, "secret"}, {PT::Concealed, ""}}},
             [](Capturing& t) {
                 t.platform.fakeClipboard.copy({text("earlier")});
                 t.capture.capture();
             },
             nothing,
             false},
            {"paused", plain, [](Capturing& t) { t.capture.setPauseUntil(qint64(Now()) + 900); },
             nothing, false},
            {"excluded", plain,
             [](Capturing& t) {
                 t.defaults.setValue(SettingsKey::Excluded, QStringLiteral("org.example.vault"));
                 t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.example.vault")));
             },
             nothing, false},
            {"newer copy not yet read", plain, nothing,
             [](Capturing& t) { t.platform.fakeClipboard.copy({text("newer")}); }, false},
            {"switched off", plain,
             [](Capturing& t) { t.defaults.setValue(SettingsKey::KeepClipboard, false); }, nothing,
             false},
            {"clip deleted", plain, nothing,
             [](Capturing& t) { t.history.deleteObject(t.history.clips().first()); }, false},
        };
        for (const Case& c : cases) {
            ResetUserFiles();
            Capturing t;
            t.defaults.registerDefaults({{SettingsKey::KeepClipboard, true}});
            c.before(t);
            t.platform.fakeClipboard.copy(c.copied);
            t.capture.capture();
            c.after(t);
            const qsizetype clips = t.history.clips().size();
            t.platform.fakeClipboard.ownerExits();
            QVERIFY2(t.platform.fakeClipboard.keeps == (c.kept ? 1 : 0), c.name);
            if (!c.kept) continue;
            QCOMPARE(t.platform.fakeClipboard.items, c.copied);
            // Tavo's own offer is not a new copy.
            t.capture.capture();
            QCOMPARE(t.history.clips().size(), clips);
        }
    }

    void recognisedTextArrivesOnTheSameClip() {
        Capturing t;
        t.platform.fakeTextRecognizer.results.insert(
            PngBytes, {QStringLiteral("Hello"), QStringLiteral("World")});
        t.history.saveClip(TextClip(QStringLiteral("older")));
        t.platform.fakeClipboard.copy({{{PT::Png, PngBytes}}});
        t.capture.capture();
        // Puts the picture between two text clips. The recognised lines must then find it by
        // identity, as it is neither the first clip nor the last.
        t.history.saveClip(TextClip(QStringLiteral("newer")));
        const Clip before = t.history.clips().at(1);
        // Recognition runs away from the main thread, so the event loop has to turn before its
        // result can reach the history.
        QTRY_VERIFY(t.history.clips().at(1)->ocr().has_value());
        const Clip after = t.history.clips().at(1);
        QCOMPARE(TextOf(after->ocr()), QStringLiteral("Hello\nWorld"));
        // Adding the text must not make the clip look new: date and id stay, and so does the
        // number of clips.
        QCOMPARE(after->date, before->date);
        QCOMPARE(after->id, before->id);
        QCOMPARE(t.history.clips().size(), 3);
        // Reads the history back from disk, since text held in memory alone would be lost at the
        // next launch.
        QCOMPARE(TextOf(GuestHistoryOnDisk(t.history).at(1)->ocr()),
                 QStringLiteral("Hello\nWorld"));
        QVERIFY(!t.platform.fakeTextRecognizer.calledOnMainThread);
    }

    void unreadableImagesAndDeletedClipsGetNoText() {
        Capturing t;
        // The fake has no result for these bytes, which stands for a picture it cannot read.
        t.platform.fakeClipboard.copy({{{PT::Png, "unreadable"}}});
        t.capture.capture();
        // The counter is loaded atomically because it is raised on another thread. It shows that
        // recognition was called, not that its answer has arrived, hence the short wait after it.
        QTRY_COMPARE(t.platform.fakeTextRecognizer.calls.load(), 1);
        QTest::qWait(20);
        QVERIFY(!t.history.clips().first()->ocr());

        t.platform.fakeTextRecognizer.results.insert(PngBytes, {QStringLiteral("late")});
        t.platform.fakeClipboard.copy({{{PT::Png, PngBytes}}});
        t.capture.capture();
        // Deletes the picture before the event loop turns again, so the result comes for a clip
        // that is gone. It must be dropped and must not bring the clip back.
        t.history.deleteObject(t.history.clips().last());
        QTRY_COMPARE(t.platform.fakeTextRecognizer.calls.load(), 2);
        QTest::qWait(20);
        QCOMPARE(t.history.clips().size(), 1);
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in a source file
// and not in a header.
TAVO_TEST_MAIN(TestCapture)
#include "test_capture.moc"
