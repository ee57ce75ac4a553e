// Capture: which copies become clips, with which type, text and extras.

#include "launched_tavo.h"
#include "platform/pasteboard_types.h"
#include "test_support.h"

using platform::PasteboardItem;
using Items = QList<PasteboardItem>;
namespace PT = PasteboardType;

namespace {

PasteboardItem text(const QByteArray& t) {
    return {{PT::String, t}};
}

const QByteArray PngBytes("\x89PNG fake picture", 17);

platform::RunningApp app(const QString& id) {
    return {900, 9, id, QStringLiteral("Some App")};
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    void copies_data() {
        QTest::addColumn<Items>("items");
        QTest::addColumn<QString>("type"); // empty: nothing is recorded
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("site");
        const QByteArray longLink = "https://example.org/" + QByteArray(4095 - 20, 'a');
        QTest::newRow("text") << Items{text("hello")} << ClipType::Text << QStringLiteral("hello")
                              << QString();
        QTest::newRow("https link")
            << Items{text("https://www.example.org/a?b")} << ClipType::Link
            << QStringLiteral("https://www.example.org/a?b") << QStringLiteral("www.example.org");
        QTest::newRow("http link")
            << Items{text("http://example.org")} << ClipType::Link
            << QStringLiteral("http://example.org") << QStringLiteral("example.org");
        QTest::newRow("link of 4,095 characters")
            << Items{text(longLink)} << ClipType::Link << QString::fromLatin1(longLink)
            << QStringLiteral("example.org");
        QTest::newRow("link of 4,096 characters")
            << Items{text(longLink + "a")} << ClipType::Text << QString::fromLatin1(longLink + "a")
            << QString();
        QTest::newRow("mailto") << Items{text("mailto:me@example.org")} << ClipType::Text
                                << QStringLiteral("mailto:me@example.org") << QString();
        QTest::newRow("ftp") << Items{text("ftp://example.org/f")} << ClipType::Text
                             << QStringLiteral("ftp://example.org/f") << QString();
        QTest::newRow("link with a space")
            << Items{text("https://example.org/a b")} << ClipType::Text
            << QStringLiteral("https://example.org/a b") << QString();
        QTest::newRow("url only") << Items{{{PT::Url, "https://example.org/u"}}} << ClipType::Link
                                  << QStringLiteral("https://example.org/u")
                                  << QStringLiteral("example.org");
        QTest::newRow("image with text")
            << Items{{{PT::String, "caption"}, {PT::Png, PngBytes}}} << ClipType::Image
            << QStringLiteral("caption") << QString();
        QTest::newRow("image alone")
            << Items{{{PT::Tiff, "II*\x00tiff"}}} << ClipType::Image << QString() << QString();
        QTest::newRow("file before image and link")
            << Items{{{PT::String, "https://example.org"},
                      {PT::Png, PngBytes},
                      {PT::FileUrl, "file:///home/me/Report%202.pdf"}}}
            << ClipType::File << QStringLiteral("Report 2.pdf") << QString();
        QTest::newRow("folder") << Items{{{PT::FileUrl, "file:///home/me/Projects/"}}}
                                << ClipType::File << QStringLiteral("Projects") << QString();
        QTest::newRow("second file item") << Items{text("x"), {{PT::FileUrl, "file:///tmp/b.txt"}}}
                                          << ClipType::File << QStringLiteral("b.txt") << QString();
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
    }

    void copies() {
        QFETCH(Items, items);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, site);
        LaunchedTavo t;
        t.tavo.defaults.setValue(DefaultsKey::DisablePreviews, true);
        t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.gnome.TextEditor")));
        t.platform.fakeClipboard.copy(items);
        t.tavo.capture();
        QCOMPARE(t.tavo.changes, t.platform.fakeClipboard.count);
        if (type.isEmpty()) {
            QVERIFY(t.tavo.objects.isEmpty());
            QVERIFY(!t.tavo.message);
            return;
        }
        QCOMPARE(t.tavo.objects.size(), 1);
        const QVariantMap clip = t.tavo.objects.first().toMap();
        QCOMPARE(clip.value(Key::Type).toString(), type);
        QCOMPARE(clip.value(Key::Text).toString(), text);
        QCOMPARE(clip.value(Key::Site).toString(), site);
        QCOMPARE(clip.contains(Key::Site), !site.isEmpty());
        QCOMPARE(clip.value(Key::Bundle).toString(), QStringLiteral("org.gnome.TextEditor"));
        QCOMPARE(clip.value(Key::App).toString(), QStringLiteral("Some App"));
        // Every kept, non-empty format of every item is stored as Base64.
        const QVariantList stored = clip.value(Key::Items).toList();
        int expectedItems = 0;
        for (const PasteboardItem& item : items) {
            QVariantMap expected;
            for (auto it = item.cbegin(); it != item.cend(); ++it)
                if (PT::Kept.contains(it.key()) && !it.value().isEmpty())
                    expected.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
            if (expected.isEmpty()) continue;
            QCOMPARE(stored.value(expectedItems++).toMap(), expected);
        }
        QCOMPARE(stored.size(), expectedItems);
    }

    void captureLimit_data() {
        QTest::addColumn<qsizetype>("extra");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("exactly 7,340,032 bytes") << qsizetype(0) << true;
        QTest::newRow("one byte more") << qsizetype(1) << false;
    }

    void captureLimit() {
        QFETCH(qsizetype, extra);
        QFETCH(bool, recorded);
        LaunchedTavo t;
        // Two items whose kept formats add up to the limit (plus extra).
        const QByteArray half(7340032 / 2, 'a');
        t.platform.fakeClipboard.copy(
            {{{PT::String, half}, {QStringLiteral("x-ignored"), QByteArray(100, 'z')}},
             {{PT::Html, half + QByteArray(extra, 'b')}}});
        t.tavo.capture();
        QCOMPARE(t.tavo.objects.size(), recorded ? 1 : 0);
        QCOMPARE(t.tavo.message.has_value(), !recorded);
        if (!recorded)
            QCOMPARE(*t.tavo.message,
                     QStringLiteral("Clipboard item exceeds Tavo’s 7 MB capture limit."));
        t.tavo.capture(); // consumed: never retried
        QCOMPARE(t.tavo.objects.size(), recorded ? 1 : 0);
    }

    void excludedAppsInAnyLetterCase() {
        LaunchedTavo t;
        t.tavo.defaults.setValue(
            DefaultsKey::Excluded,
            QStringLiteral("  com.apple.Passwords\n\tORG.Example.Vault  other"));
        for (const QString& id :
             {QStringLiteral("org.example.vault"), QStringLiteral("com.apple.passwords")}) {
            t.platform.fakeWorkspace.activateApp(app(id));
            t.platform.fakeClipboard.copy({text("secret")});
            t.tavo.capture();
        }
        QVERIFY(t.tavo.objects.isEmpty());
        t.platform.fakeWorkspace.activateApp(app(QStringLiteral("org.example.vaultish")));
        t.platform.fakeClipboard.copy({text("fine")});
        t.tavo.capture();
        QCOMPARE(t.tavo.objects.size(), 1);
    }

    void onlyNewCopiesAreRecorded() {
        FakePlatform platform;
        platform.fakeClipboard.copy({text("before launch")});
        Tavo tavo(platform);
        tavo.applicationDidFinishLaunching();
        tavo.capture();
        QVERIFY(tavo.objects.isEmpty());

        // A pass with no change reads nothing.
        const int reads = platform.fakeClipboard.reads;
        tavo.capture();
        QCOMPARE(platform.fakeClipboard.reads, reads);

        platform.fakeClipboard.copy({text("after launch")});
        tavo.capture();
        tavo.capture();
        QCOMPARE(tavo.objects.size(), 1);

        // Tavo's own writes are seen, not recorded.
        platform.fakeClipboard.writeItems({text("own")}, false);
        tavo.changes = platform.fakeClipboard.changeCount();
        tavo.capture();
        QCOMPARE(tavo.objects.size(), 1);
    }

    void pausedOrDisabledCopiesAreNeverRecorded() {
        LaunchedTavo t;
        t.tavo.pauseUntil = qint64(Now()) + 900;
        t.platform.fakeClipboard.copy({text("while paused")});
        t.tavo.capture();
        t.tavo.pauseUntil = 0;
        t.tavo.capture();
        QVERIFY(t.tavo.objects.isEmpty());

        qputenv(EnvironmentVariable::DisableCapture, "yes");
        t.platform.fakeClipboard.copy({text("while disabled")});
        t.tavo.capture();
        qunsetenv(EnvironmentVariable::DisableCapture);
        t.tavo.capture();
        QVERIFY(t.tavo.objects.isEmpty());
    }

    void pauseEndingRestoresTheIconWithinAPass() {
        LaunchedTavo t;
        t.tavo.pauseUntil = qint64(Now()) + 900;
        t.tavo.showStatus();
        QVERIFY(t.tavo.statusShowsPause);
        QCOMPARE(t.platform.fakeStatusItem.toolTip, QStringLiteral("Tavo · Capture paused"));
        t.tavo.pauseUntil = qint64(Now()) - 1;
        t.tavo.capture();
        QVERIFY(!t.tavo.statusShowsPause);
        QCOMPARE(t.platform.fakeStatusItem.toolTip, QStringLiteral("Tavo · Shift+Super+V"));
    }

    void contentsChangingWhileReadAreLeftToTheNextPass() {
        LaunchedTavo t;
        t.platform.fakeClipboard.copy({text("first")});
        t.platform.fakeClipboard.onRead = [&] {
            t.platform.fakeClipboard.onRead = nullptr;
            t.platform.fakeClipboard.copy({text("second")});
        };
        t.tavo.capture();
        QVERIFY(t.tavo.objects.isEmpty());
        t.tavo.capture();
        QCOMPARE(t.tavo.objects.size(), 1);
        QCOMPARE(t.tavo.objects.first().toMap().value(Key::Text).toString(),
                 QStringLiteral("second"));
    }

    void aReportedCopyIsRecordedAtOnce() {
        LaunchedTavo t;
        t.platform.fakeClipboard.copy({text("one")});
        emit t.platform.fakeClipboard.changed();
        QTRY_COMPARE_WITH_TIMEOUT(t.tavo.objects.size(), 1, 400); // well before the one-second poll
        t.platform.fakeClipboard.copy({text("two")});
        emit t.platform.fakeClipboard.changed();
        QTRY_COMPARE_WITH_TIMEOUT(t.tavo.objects.size(), 2, 400);
    }

    void recognisedTextArrivesOnTheSameClip() {
        LaunchedTavo t;
        t.platform.fakeTextRecognizer.results.insert(
            PngBytes, {QStringLiteral("Hello"), QStringLiteral("World")});
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("older"), ClipType::Text));
        t.platform.fakeClipboard.copy({{{PT::Png, PngBytes}}});
        t.tavo.capture();
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("newer"), ClipType::Text));
        const QVariantMap before = t.tavo.objects.at(1).toMap();
        QTRY_VERIFY(t.tavo.objects.at(1).toMap().contains(Key::Ocr));
        const QVariantMap after = t.tavo.objects.at(1).toMap();
        QCOMPARE(after.value(Key::Ocr).toString(), QStringLiteral("Hello\nWorld"));
        QCOMPARE(after.value(Key::Date), before.value(Key::Date));
        QCOMPARE(after.value(Key::Id), before.value(Key::Id));
        QCOMPARE(t.tavo.objects.size(), 3);
        QCOMPARE(GuestHistoryOnDisk().at(1).toMap().value(Key::Ocr).toString(),
                 QStringLiteral("Hello\nWorld"));
        QVERIFY(!t.platform.fakeTextRecognizer.calledOnMainThread);
    }

    void unreadableImagesAndDeletedClipsGetNoText() {
        LaunchedTavo t;
        t.platform.fakeClipboard.copy({{{PT::Png, "unreadable"}}});
        t.tavo.capture();
        QTRY_COMPARE(t.platform.fakeTextRecognizer.calls.load(), 1);
        QTest::qWait(20);
        QVERIFY(!t.tavo.objects.first().toMap().contains(Key::Ocr));

        t.platform.fakeTextRecognizer.results.insert(PngBytes, {QStringLiteral("late")});
        t.platform.fakeClipboard.copy({{{PT::Png, PngBytes}}});
        t.tavo.capture();
        t.tavo.deleteObject(t.tavo.objects.last().toMap());
        QTRY_COMPARE(t.platform.fakeTextRecognizer.calls.load(), 2);
        QTest::qWait(20);
        QCOMPARE(t.tavo.objects.size(), 1);
    }
};

TAVO_TEST_MAIN(TestCapture)
#include "test_capture.moc"
