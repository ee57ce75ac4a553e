// History changes, retention and the history file.

#include "crafted_plist.h"
#include "fixtures.h"
#include "platform/pasteboard_types.h"
#include "sync/session.h"
#include "test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the mode's permission bits, or -1 when stat fails, so a missing file can't pass a
// comparison with 0600 or 0700. stat follows links, so for a link the answer is about its target.
int permissions(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A history whose file takes a while to write: 40 pictures of 2 MB.
ClipList slowToWrite() {
    ClipList pictures;
    // QByteArray copies share their bytes, so one picture put into 40 clips is quick to build. The
    // time goes into writing it out.
    const ClipItem picture = Item({{PasteboardType::Png, QByteArray(2'000'000, 'p')}});
    for (int i = 0; i < 40; ++i)
        pictures.append(TextClip(QString::number(i), ClipType::Image, {picture}));
    return pictures;
}

// A file that can't be opened reads as an empty array, the same as an empty file. The before and
// after comparisons rely on this when a folder stands at the path or nothing does.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The history as launch reads it, with what it reported on the way.
struct Relaunch {
    FakePlatform platform;
    Settings defaults{SettingsPath()};
    History history{platform, defaults};
    QSignalSpy problems{&history, &History::problem};
    Relaunch() { history.loadLocalHistory(BuiltInEndpoint()); }
};

// Makes the parent folder first, then replaces whatever the file held. A failing QVERIFY marks the
// test as failed but returns from this helper alone; the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList texts(const ClipList& clips) {
    QStringList list;
    for (const Clip& clip : clips)
        list.append(TextOf(clip->text));
    return list;
}

QStringList ids(const ClipList& clips) {
    QStringList out;
    for (const Clip& clip : clips)
        out.append(IdOf(clip));
    return out;
}

// A well-formed property list whose top level is an array, so parsing it succeeds and the refusal
// has to come from the check for a dictionary.
const QByteArray XmlArray = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>a</string></array></plist>)";

// ---- hostile history files, made by hand

// An XML property list of arrays nested this deep.
QByteArray nestedXml(int depth) {
    // A depth of 2 gives <array><array></array></array>. The text grows by just 15 bytes a level,
    // while a parser that recurses needs a stack frame for each one.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
           QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) +
           "</plist>";
}

// As deep, each level's end tag seemingly there already, inside a comment,
// where it counts for nothing.
QByteArray commentedXml(int depth) {
    // A depth of 2 gives two opening tags, each followed by a commented end tag, then the two real
    // end tags. A depth check that counts tags as plain text would see the nesting return to 0
    // after each level, though the real depth climbs to 2.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
           QByteArray("<array><!-- </array> -->").repeated(depth) +
           QByteArray("</array>").repeated(depth) + "</plist>";
}

// Object numbers are written with width 4, the same 4 that the callers below give CraftedPlist.
// The two have to agree, or the references would be read at the wrong places.
QByteArray refs(const QList<quint64>& objects) {
    return PlistRefs(objects, 4);
}

// { guest: [data, data, … ] }: one megabyte, referred to by every clip.
QByteArray sharedClip(int references) {
    // Objects are numbered by position: 0 is the dictionary, 1 its key, 2 the array and 3 the
    // data, so a list of 3s points at the same megabyte again and again. With 20,000 references
    // the file is little over 1 MB, but copying the data for each would take about 20 GB.
    QList<quint64> same(references, 3);
    return CraftedPlist({PlistMarker(0xD, 1) + refs({1, 2}), PlistMarker(0x5, 5) + "guest",
                         PlistMarker(0xA, quint64(references)) + refs(same),
                         PlistMarker(0x4, 1 << 20) + QByteArray(1 << 20, 'x')},
                        0, 4);
}

// { guest: [], junk: L7 }, where each level is 60 references to the one below.
QByteArray sharedLevels(int levels) {
    // Object 0 is the dictionary, with its keys (1 and 2) before its values (3 and 4). The guest
    // history is a valid empty array, so the trouble lies in the junk beside it. Object 4 is the
    // first level the loop adds.
    QList<QByteArray> objects{PlistMarker(0xD, 2) + refs({1, 2, 3, 4}),
                              PlistMarker(0x5, 5) + "guest", PlistMarker(0x5, 4) + "junk",
                              PlistMarker(0xA, 0)};
    // An array about to be appended gets the number objects.size(), so the one below it is that
    // plus 1: the first level is object 4 and refers to object 5. Seven levels take objects 4 to
    // 10 and unfold to 60^7, about 2.8 million million leaves, from a file of a few kilobytes.
    for (int level = levels; level >= 1; --level) {
        const quint64 below = quint64(objects.size() + 1);
        objects.append(PlistMarker(0xA, 60) + refs(QList<quint64>(60, below)));
    }
    // The leaf. The last level already refers to this number, so exactly one object has to follow
    // the loop, or that reference would point past the end.
    objects.append(PlistMarker(0x5, 1) + "x");
    return CraftedPlist(objects, 0, 4);
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test and before each row of a data-driven one. The tests
    // share the same history paths, so without it one test's files would be loaded by the next.
    void init() { ResetUserFiles(); }

    void saveReplacesInPlaceOrAppends() {
        // A GuestHistory has no account set, so saves go to the guest history and not into a
        // queue.
        GuestHistory h;
        const Clip a = TextClip(QStringLiteral("a"));
        const Clip b = TextClip(QStringLiteral("b"));
        const Clip c = TextClip(QStringLiteral("c"));
        for (const auto& clip : {a, b, c})
            h.history.saveClip(clip);
        // The copy keeps the id of b, which is what saveClip matches on. The title alone differs,
        // so the save has to replace the second entry and leave the order a, b, c.
        Clip changed = b;
        changed.edit().title() = CompactText(u"named");
        h.history.saveClip(changed);
        QCOMPARE(ids(h.history.clips()), ids({a, b, c}));
        QCOMPARE(TextOf(h.history.clips().at(1)->title()), QStringLiteral("named"));

        // A clip without "id" matches nothing: it is appended each time.
        Clip anonymous = a;
        anonymous.edit().id.reset();
        h.history.saveClip(anonymous);
        h.history.saveClip(anonymous);
        // Three clips with ids and the nameless one twice make 5.
        QCOMPARE(h.history.clips().size(), 5);
        // Without an account the visible list is the guest history itself, and the disk has to
        // agree with both.
        QCOMPARE(h.history.guestHistory(), h.history.clips());
        QCOMPARE(GuestHistoryOnDisk(h.history), h.history.clips());
    }

    // One UUID in upper and in lower case names two clips: a save of either
    // replaces that one alone, on disk too.
    void idsDifferingInCaseAreTwoClips() {
        GuestHistory h;
        const QString lower = QStringLiteral("3f1c2a9e-0000-4000-8000-00000000000a");
        for (const QString& id : {lower, lower.toUpper()}) {
            Clip clip = TextClip(id);
            clip.edit().id = id;
            h.history.saveClip(clip);
        }
        Clip changed = h.history.clipWithId(lower).value();
        changed.edit().title() = CompactText(u"named");
        h.history.saveClip(changed);
        QCOMPARE(ids(h.history.clips()), QStringList({lower, lower.toUpper()}));
        QCOMPARE(TextOf(h.history.clipWithId(lower).value()->title()), QStringLiteral("named"));
        QVERIFY(!h.history.clipWithId(lower.toUpper()).value()->title());
        QCOMPARE(GuestHistoryOnDisk(h.history), h.history.clips());
    }

    void deletingAStaleCopyRemovesNothing() {
        GuestHistory h;
        const Clip clip = TextClip(QStringLiteral("a"), ClipType::Image);
        h.history.saveClip(clip);
        // Same id, but now with recognised text, as when a clip is completed after it was first
        // saved.
        Clip enriched = clip;
        enriched.edit().ocr() = CompactText(u"words");
        h.history.saveClip(enriched);
        // This copy has the right id but lacks the text added since, so it no longer equals the
        // stored clip. deleteObject compares the whole clip, so a caller has to pass the current
        // one.
        h.history.deleteObject(clip);
        QCOMPARE(h.history.clips().size(), 1);
        h.history.deleteObject(enriched);
        QVERIFY(h.history.clips().isEmpty());
        QVERIFY(GuestHistoryOnDisk(h.history).isEmpty());
    }

    void severalChangesAreOneWriteAndOneNotice() {
        GuestHistory h;
        QSignalSpy changes(&h.history, &History::changed);
        ClipList five;
        for (int i = 0; i < 5; ++i)
            five.append(TextClip(QString::number(i)));
        // HistoryWrites runs the change and returns how many writes it caused. Saving the five one
        // by one could cost a write and a redraw per clip.
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.saveClips(five); }), 1);
        QCOMPARE(changes.size(), 1);
        // Clips 1, 2 and 3 go, which leaves 0 and 4: a run in the middle, so entries on both sides
        // have to survive.
        const ClipList three = five.mid(1, 3);
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.deleteObjects(three); }), 1);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(ids(h.history.clips()), ids({five.at(0), five.at(4)}));
        QCOMPARE(GuestHistoryOnDisk(h.history), h.history.clips());
        // Restoring them, as an undo does, puts them back in one write.
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.saveClips(three); }), 1);
        QCOMPARE(h.history.clips().size(), 5);
    }

    void historySurvivesARestart() {
        ClipList saved;
        {
            // The inner scope ends the first run before the second starts, so what the second one
            // shows has come from the disk.
            LaunchedTavo t;
            t.history().saveClip(
                TextClip(QStringLiteral("hi"), ClipType::Text,
                         {Item({{QStringLiteral("public.utf8-plain-text"), "hi"}})}));
            saved = t.history().clips();
        }
        LaunchedTavo again;
        QCOMPARE(again.history().clips(), saved);
        QVERIFY(!again.tavo.message());
    }

    void aCrashedWritesCopyIsRemovedAtLaunch() {
        {
            GuestHistory t;
            t.history.saveClip(TextClip(QStringLiteral("kept")));
            // finishWrites is what puts a History.plist in the folder. After waitForWrites alone a
            // small change may sit in the journal, and there would be nothing to copy below.
            QVERIFY(t.history.finishWrites());
        }
        // What a crash between writing the copy and renaming it leaves behind.
        QVERIFY(
            QFile::copy(HistoryPath(), HistoryFolder() + QStringLiteral("/.History.plist.Xy12Ab")));
        // A file of the user's own in the same folder. The tidying at launch has to go by the
        // temporary file's name and leave this one.
        QFile other(HistoryFolder() + QStringLiteral("/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        GuestHistory again;
        QCOMPARE(again.history.clips().size(), 1);
        // QDir::Hidden is needed for the check to mean anything: the leftover's name starts with a
        // dot, and a plain listing would leave it out even if it were still there.
        QCOMPARE(QDir(HistoryFolder()).entryList(QDir::Files | QDir::Hidden),
                 Strings({"History.journal", "History.plist", "notes.txt"}));
    }

    void retention_data() {
        QTest::addColumn<QVariant>("days"); // as the settings file or the service stores it
        QTest::addColumn<double>("age");    // NaN: a date that is no number
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("board");
        QTest::addColumn<bool>("kept");
        const QString clip = QStringLiteral("clip");
        const double unreadable = std::nan("");
        QTest::newRow("a day and a second") << QVariant(1) << 86401.0 << clip << QString() << false;
        QTest::newRow("a second less than a day")
            << QVariant(1) << 86399.0 << clip << QString() << true;
        QTest::newRow("a week old, kept 30 days")
            << QVariant(30) << 7 * 86400.0 << clip << QString() << true;
        QTest::newRow("forever") << QVariant(0) << 3650 * 86400.0 << clip << QString() << true;
        QTest::newRow("another kind")
            << QVariant(1) << 9 * 86400.0 << QStringLiteral("note") << QString() << true;
        QTest::newRow("pinboard clip")
            << QVariant(1) << 9 * 86400.0 << clip << QStringLiteral("team") << true;
        QTest::newRow("a date that is no number")
            << QVariant(1) << unreadable << clip << QString() << true;
        // Out of range counts as unset: the registered 30 days, neither
        // everything at once nor forever.
        QTest::newRow("-1 days, a week old")
            << QVariant(-1) << 7 * 86400.0 << clip << QString() << true;
        QTest::newRow("-1 days, two months old")
            << QVariant(-1) << 60 * 86400.0 << clip << QString() << false;
        QTest::newRow("10^12 days, two months old")
            << QVariant(1e12) << 60 * 86400.0 << clip << QString() << false;
        QTest::newRow("-7 as text, a week old")
            << QVariant(QStringLiteral("-7")) << 7 * 86400.0 << clip << QString() << true;
        // A part of a day is no whole number of days: not 0, for ever.
        QTest::newRow("half a day, two months old")
            << QVariant(0.5) << 60 * 86400.0 << clip << QString() << false;
        QTest::newRow("half a day as text, two months old")
            << QVariant(QStringLiteral("0.5")) << 60 * 86400.0 << clip << QString() << false;
        QTest::newRow("7.5 days, a week and a day old")
            << QVariant(7.5) << 8 * 86400.0 << clip << QString() << true;
        QTest::newRow("7.0 as text, a week and a day old")
            << QVariant(QStringLiteral("7.0")) << 8 * 86400.0 << clip << QString() << false;
    }

    void retention() {
        QFETCH(QVariant, days);
        QFETCH(double, age);
        QFETCH(QString, kind);
        QFETCH(QString, board);
        QFETCH(bool, kept);
        GuestHistory h;
        h.defaults.registerDefaults({{SettingsKey::Retention, 30}});
        h.defaults.setValue(SettingsKey::Retention, days);
        QVariantMap record = ClipRecord(ClipAged(std::isnan(age) ? 0 : age));
        if (std::isnan(age)) record.insert(RecordKey::Date, QStringLiteral("last Tuesday"));
        record.insert(RecordKey::Kind, kind);
        record.insert(Key::Board, board);
        h.history.saveClip(ClipFromRecord(record));
        h.history.expire();
        QCOMPARE(h.history.clips().size(), kept ? 1 : 0);
        QCOMPARE(GuestHistoryOnDisk(h.history).size(), kept ? 1 : 0);
    }

    void aMonthAwayExpiresInOnePass() {
        // 20,000 clips a month old and one of today, as the file has them.
        ClipList guest;
        for (int i = 0; i < 20000; ++i)
            guest.append(ClipAged(31 * 86400 + i, QStringLiteral("old %1").arg(i)));
        const Clip fresh = ClipAged(60, QStringLiteral("fresh"));
        guest.prepend(fresh);
        QDir().mkpath(HistoryFolder());
        QFile file(HistoryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*BinaryPropertyList(QVariantMap{{QStringLiteral("guest"), ClipRecords(guest)},
                                                   {QStringLiteral("queues"), QVariantMap()}}));
        file.close();

        GuestHistory h;
        h.defaults.setValue(SettingsKey::Retention, 7);
        QCOMPARE(h.history.clips().size(), 20001);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.expire(); }), 1);
        // A removal that scans the whole list for each clip takes minutes here.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(ids(h.history.clips()), ids({fresh}));

        // Launch does not wait for the dates to be indexed: the expiry follows.
        QFile(JournalPath()).remove();
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*BinaryPropertyList(QVariantMap{{QStringLiteral("guest"), ClipRecords(guest)},
                                                   {QStringLiteral("queues"), QVariantMap()}}));
        file.close();
        GuestHistory launched;
        launched.defaults.setValue(SettingsKey::Retention, 7);
        launched.history.expireSoon();
        QTRY_COMPARE(ids(launched.history.clips()), ids({fresh}));
    }

    void thousandsRestoredInOnePass() {
        GuestHistory h;
        ClipList clips;
        for (int i = 0; i < 20000; ++i)
            clips.append(TextClip(QString::number(i)));
        h.history.saveClips(clips);
        // Clips 5,000 to 14,999, taken from the middle, so the list closes up behind them.
        const ClipList deleted = clips.mid(5000, 10000);
        h.history.deleteObjects(deleted);
        QElapsedTimer timer;
        timer.start();
        // What an undo of that deletion does; one scan of the list per clip takes minutes.
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.saveClips(deleted); }), 1);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // The restored clips don't return to their old places: their ids are no longer in the
        // list, so they are appended in their own order after 0 to 4,999 and 15,000 to 19,999.
        QCOMPARE(ids(h.history.clips()), ids(clips.mid(0, 5000) + clips.mid(15000) + deleted));
    }

    void expiryWritesTheFileOnceAndKeepsWhatIsLeft() {
        GuestHistory h;
        h.defaults.setValue(SettingsKey::Retention, 1);
        // A clip without a date has no age to go by (in a damaged file, the
        // one shared "date" key can lose every clip's): it stays.
        Clip undated = ClipAged(0, QStringLiteral("undated"));
        undated.edit().date.reset();
        const Clip fresh = ClipAged(10, QStringLiteral("fresh"));
        for (const auto& clip :
             {ClipAged(2 * 86400), fresh, ClipAged(3 * 86400), undated, ClipAged(4 * 86400)})
            h.history.saveClip(clip);
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.expire(); }), 1);
        QCOMPARE(ids(h.history.clips()), ids({fresh, undated}));
        QCOMPARE(GuestHistoryOnDisk(h.history), h.history.clips());
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.expire(); }),
                 0); // nothing to remove, nothing written
        // Saves after the first pass count too: an edit that makes a clip
        // old, and an old clip copied in.
        Clip aged = fresh;
        aged.edit().date = Now() - 5 * 86400;
        h.history.saveClip(aged);
        h.history.saveClip(ClipAged(6 * 86400, QStringLiteral("late")));
        QCOMPARE(HistoryWrites(h.history, [&] { h.history.expire(); }), 1);
        QCOMPARE(ids(h.history.clips()), ids({undated}));
    }

    void expiryAtLaunch() {
        {
            LaunchedTavo t;
            // One clip is ten days over the registered limit, the other a second old, so exactly
            // one should be left after the second launch.
            t.history().saveClip(ClipAged(40 * 86400));
            t.history().saveClip(ClipAged(1));
        }
        LaunchedTavo again; // registered retention: 30 days
        QCOMPARE(again.history().clips().size(), 1);
    }

    // A clip deleted, or expired at launch, is soon in no file of the
    // history, though nothing else changes.
    void removedClipsLeaveTheDisk_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("deleted") << false;
        QTest::newRow("expired at launch") << true;
    }

    void removedClipsLeaveTheDisk() {
        QFETCH(bool, expired);
        const QString secret = QStringLiteral("hunter2-copied-by-mistake");
        const auto onDisk = [&] {
            for (const QFileInfo& file :
                 QDir(HistoryFolder()).entryInfoList(QDir::Files | QDir::Hidden)) {
                const QByteArray bytes = readAll(file.filePath());
                if (bytes.contains(secret.toLatin1()) || bytes.contains(secret.toUtf8().toBase64()))
                    return true;
            }
            return false;
        };
        Clip mistake = ClipAged(expired ? 40 * 86400 : 5, secret);
        {
            GuestHistory h;
            h.history.saveClip(TextClip(QStringLiteral("kept")));
            QVERIFY(h.history.finishWrites());
            h.history.saveClip(mistake);
            h.history.saveClip(TextClip(QStringLiteral("after")));
            QVERIFY(h.history.waitForWrites());
            QVERIFY(onDisk());
            if (!expired) {
                h.history.deleteObject(mistake);
                QTRY_VERIFY_WITH_TIMEOUT(!onDisk(), 5000);
                QVERIFY(h.history.waitForWrites());
            }
        }
        if (expired) {
            LaunchedTavo again; // registered retention: 30 days
            QCOMPARE(again.history().clips().size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(!onDisk(), 5000);
        }
        QCOMPARE(texts(GuestHistoryInFile()), Strings({"kept", "after"}));
    }

    // The setup names what historyFileFailures puts on the disk. The other columns are the notice
    // the user should see (empty for none), how many guest clips are read, and whether the history
    // may write to its file afterwards.
    void historyFileFailures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("guest");
        QTest::addColumn<bool>("writable");
        const QString unreadable = QStringLiteral("Tavo couldn’t read its local history.");
        // No file is the normal state of a first launch: an empty history, no notice, and writing
        // allowed.
        QTest::newRow("absent") << QStringLiteral("absent") << QString() << 0 << true;
        // Unlike no file at all, an empty one means that something was lost, so it is reported and
        // left alone.
        QTest::newRow("zero bytes") << QStringLiteral("empty") << unreadable << 0 << false;
        QTest::newRow("random bytes") << QStringLiteral("garbage") << unreadable << 0 << false;
        QTest::newRow("truncated") << QStringLiteral("truncated") << unreadable << 0 << false;
        QTest::newRow("not a dictionary") << QStringLiteral("array") << unreadable << 0 << false;
        QTest::newRow("a folder in its place")
            << QStringLiteral("folder") << unreadable << 0 << false;
        // Not what Tavo writes: a damaged file, to be kept for the user, not
        // taken for an empty history and written over.
        QTest::newRow("wrong-typed parts")
            << QStringLiteral("wrongTypes") << unreadable << 0 << false;
        QTest::newRow("the guest key damaged")
            << QStringLiteral("guestKeyDamaged") << unreadable << 0 << false;
        QTest::newRow("a dictionary for the guest history")
            << QStringLiteral("guestDictionary") << unreadable << 0 << false;
        QTest::newRow("no queues") << QStringLiteral("noQueues") << unreadable << 0 << false;
        QTest::newRow("XML nested a million deep behind comments")
            << QStringLiteral("commentedXml") << unreadable << 0 << false;
        QTest::newRow("good file") << QStringLiteral("good") << QString() << 2 << true;
        QTest::newRow("XML nested 200,000 deep")
            << QStringLiteral("deepXml") << unreadable << 0 << false;
        // This row and the next two are small files that claim far more than they hold. They have
        // to be refused before the content is unfolded, or launch would run out of memory or time.
        QTest::newRow("20,000 references to one clip")
            << QStringLiteral("sharedClip") << unreadable << 0 << false;
        QTest::newRow("7 levels of 60 shared references")
            << QStringLiteral("sharedLevels") << unreadable << 0 << false;
        QTest::newRow("more objects than bytes")
            << QStringLiteral("tooManyObjects") << unreadable << 0 << false;
        // Opening a pipe for reading normally blocks until someone writes to it, so launch has to
        // notice that this is no regular file before it opens it.
        QTest::newRow("a pipe in its place") << QStringLiteral("fifo") << unreadable << 0 << false;
        // The one row with the other message: here the folder is the trouble, not the file in it.
        QTest::newRow("folder cannot be made")
            << QStringLiteral("blocked")
            << QStringLiteral("Tavo couldn’t open its local history folder.") << 0 << false;
    }

    // Launched whole: the user reads these failures in the shelf's notice.
    void historyFileFailures() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(int, guest);
        QFETCH(bool, writable);
        // Two bare records with an id, a date and a kind. The good row shows that this is enough
        // to be read, so the damaged variants built from them fail for their damage and not for
        // missing fields.
        const QVariantList two{QVariantMap{{Key::Id, QStringLiteral("1")},
                                           {RecordKey::Date, Now()},
                                           {RecordKey::Kind, ClipKind::Clip}},
                               QVariantMap{{Key::Id, QStringLiteral("2")},
                                           {RecordKey::Date, Now()},
                                           {RecordKey::Kind, ClipKind::Clip}}};
        const QByteArray good = *BinaryPropertyList(
            QVariantMap{{QStringLiteral("guest"), two}, {QStringLiteral("queues"), QVariantMap()}});
        // At most one of these setups matches. With "absent" none does, and the folder stays as
        // init() left it.
        if (setup == u"empty") writeFile(HistoryPath(), QByteArray());
        // The length is given because the third byte is zero, where a plain C string would end: 4
        // odd bytes and 11 letters make 15.
        if (setup == u"garbage")
            writeFile(HistoryPath(), QByteArray("\x13\x37\x00\xffnot a plist", 15));
        // A binary property list keeps the trailer that tells where its objects are at the very
        // end, so the first half has lost it.
        if (setup == u"truncated") writeFile(HistoryPath(), good.left(good.size() / 2));
        if (setup == u"array") writeFile(HistoryPath(), XmlArray);
        if (setup == u"folder") QDir().mkpath(HistoryPath());
        if (setup == u"good") writeFile(HistoryPath(), good);
        // Both keys are present and the file parses, but the guest history is text and the queues
        // are a list.
        if (setup == u"wrongTypes")
            writeFile(HistoryPath(), *BinaryPropertyList(QVariantMap{
                                         {QStringLiteral("guest"), QStringLiteral("oops")},
                                         {QStringLiteral("queues"), QVariantList{1}}}));
        // Writes a file that holds the given value under the given key, with or without the
        // queues, so that each case below differs from a good file in one respect.
        const auto withTwo = [&](const QString& key, const QVariant& guest, bool queues) {
            QVariantMap top{{key, guest}};
            if (queues) top.insert(QStringLiteral("queues"), QVariantMap());
            writeFile(HistoryPath(), *BinaryPropertyList(top));
        };
        // One letter's case differs. The clips are all in the file but not under the key that is
        // looked up, so taking the key's absence for an empty history would write over them.
        if (setup == u"guestKeyDamaged") withTwo(QStringLiteral("gueSt"), two, true);
        if (setup == u"guestDictionary")
            withTwo(QStringLiteral("guest"), QVariantMap{{QStringLiteral("0"), two.first()}}, true);
        if (setup == u"noQueues") withTwo(QStringLiteral("guest"), two, false);
        if (setup == u"commentedXml") writeFile(HistoryPath(), commentedXml(1000000));
        // A plain file at the folder's path keeps the folder from being made. The history's own
        // path then can't be opened either, so readAll gives an empty array before and after.
        if (setup == u"blocked") writeFile(HistoryFolder(), "a file where the folder goes");
        if (setup == u"deepXml") writeFile(HistoryPath(), nestedXml(200000));
        if (setup == u"sharedClip") writeFile(HistoryPath(), sharedClip(20000));
        if (setup == u"sharedLevels") writeFile(HistoryPath(), sharedLevels(7));
        // One empty dictionary in a file that claims 5,000,000 objects. Memory set aside on the
        // strength of that number would be wasted on a file of a few dozen bytes.
        if (setup == u"tooManyObjects")
            writeFile(HistoryPath(), CraftedPlist({PlistMarker(0xD, 0)}, 0, 4, 5000000));
        if (setup == u"fifo") {
            QDir().mkpath(HistoryFolder());
            QCOMPARE(::mkfifo(QFile::encodeName(HistoryPath()).constData(), 0600), 0);
        }
        const bool pipe = setup == u"fifo";
        // Reading the pipe here would block the test itself, so it is left out and checked by its
        // type at the end.
        const QByteArray before = pipe ? QByteArray() : readAll(HistoryPath());

        QElapsedTimer launch;
        launch.start();
        LaunchedTavo t;
        // A bound for every row: a hostile file has to be refused quickly and not merely in the
        // end.
        QVERIFY2(launch.elapsed() < 3000, qPrintable(QString::number(launch.elapsed())));
        History& history = t.history();
        QCOMPARE(t.tavo.message().value_or(QString()), message);
        QCOMPARE(history.guestHistory().size(), guest);
        QCOMPARE(history.clips().size(), guest);
        QCOMPARE(history.isLocalStorageReady(), writable);
        QVERIFY(history.savedQueues().isEmpty());

        // A save works in memory; the file changes only when it was read.
        history.saveClip(TextClip(QStringLiteral("new")));
        // Even with the file refused the new clip is in the list, so the user can go on working
        // with it in this run.
        QCOMPARE(history.clips().size(), guest + 1);
        // Three outcomes: a readable file takes the new clip, a pipe is still there as a pipe, and
        // a refused file has the same bytes as before.
        if (writable)
            QCOMPARE(GuestHistoryOnDisk(history).size(), guest + 1);
        else if (pipe)
            QVERIFY(QFileInfo(HistoryPath()).exists() && !QFileInfo(HistoryPath()).isFile());
        else
            QCOMPARE(readAll(HistoryPath()), before);
        // A refused write says nothing more.
        QCOMPARE(t.tavo.message().value_or(QString()), message);
    }

    // One damaged byte anywhere in a history of 16 clips: the file is refused
    // and left as it is, or all 16 clips are read and written back, as they
    // were, with the next copy.
    void aDamagedByteLosesNoClip() {
        {
            GuestHistory h;
            for (int i = 0; i < 16; ++i)
                h.history.saveClip(TextClip(QStringLiteral("clip %1").arg(i)));
            // Gets the 16 clips into History.plist itself, the file damaged below. Left in the
            // journal they would be out of the damage's reach.
            QVERIFY(h.history.finishWrites());
        }
        const QByteArray good = readAll(HistoryPath());
        // The save at the end of a round changes the journal, so both files are put back before
        // the next one. Otherwise a round would start from the leftovers of the last.
        const QByteArray goodJournal = readAll(JournalPath());
        // A fixed seed gives the same damage in each run, so a byte named in a failure can be
        // looked at again.
        QRandomGenerator random(25);
        int accepted = 0;
        // Every byte, each changed in a random way.
        for (qsizetype at = 0; at < good.size(); ++at) {
            QByteArray damaged = good;
            // bounded(255) gives 0 to 254, so the mask is 1 to 255. A mask of 0 would leave the
            // byte as it was; 0x41 with mask 0x01 becomes 0x40.
            damaged[at] = char(damaged[at] ^ char(1 + random.bounded(255)));
            writeFile(HistoryPath(), damaged);
            writeFile(JournalPath(), goodJournal);
            GuestHistory h;
            // Taken before the save below, so it holds what the damaged file gave and nothing
            // else.
            const ClipList read = h.history.guestHistory();
            h.history.saveClip(TextClip(QStringLiteral("new")));
            h.history.waitForWrites();
            const QString where = QStringLiteral("byte %1").arg(at);
            if (!h.history.isLocalStorageReady()) {
                // Refused: the save above must not have touched the file, damage included.
                QVERIFY2(readAll(HistoryPath()) == damaged, qPrintable(where));
                continue;
            }
            ++accepted;
            // Accepted means complete. A reader that skipped a clip it couldn't make sense of
            // would come out at 15 here, and the next write would make the loss permanent.
            QVERIFY2(read.size() == 16, qPrintable(where));
            const ClipList written = GuestHistoryInFile();
            // The 16 that were read and the new one.
            QVERIFY2(written.size() == 17, qPrintable(where));
            // Compared as encoded: a damaged number may have become NaN.
            QVERIFY2(BinaryPropertyList(ClipRecords(written.mid(0, 16))) ==
                         BinaryPropertyList(ClipRecords(read)),
                     qPrintable(where));
        }
        // Guards against a test that proves nothing: if every damaged file were refused, the
        // checks for accepted ones would not have run at all.
        QVERIFY(accepted > 0); // damage inside a text or a date still reads
    }

    // A history kept elsewhere through a link (a synced or encrypted folder)
    // stays there: the link stays a link and its target is what is written.
    void aLinkedHistoryFileIsWrittenWhereItPoints() {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("History.plist"));
        {
            GuestHistory h;
            h.history.saveClip(TextClip(QStringLiteral("a")));
            // Leaves the clip in History.plist, so that the copy made below is complete without
            // the journal.
            QVERIFY(h.history.finishWrites());
        }
        QVERIFY(QFile::copy(HistoryPath(), target));
        QVERIFY(QFile::remove(HistoryPath()));
        QVERIFY(QFile::link(target, HistoryPath()));
        GuestHistory h;
        QCOMPARE(h.history.clips().size(), 1);
        h.history.saveClip(TextClip(QStringLiteral("b")));
        QVERIFY(h.history.waitForWrites());
        // Renaming a finished copy onto the link's own path would replace the link with a plain
        // file and leave the target out of date, so the link has to be resolved before writing.
        QVERIFY(QFileInfo(HistoryPath()).isSymLink());
        QCOMPARE(GuestHistoryInFile(target).size(), 2);
        QVERIFY(h.history.finishWrites());
        // Parsed straight from the target after finishWrites, so both clips have to be in that one
        // file.
        QCOMPARE(PropertyListFromData(readAll(target))
                     ->toMap()
                     .value(QStringLiteral("guest"))
                     .toList()
                     .size(),
                 2);
        QCOMPARE(permissions(target), 0600);
        // The journal goes beside the target and not beside the link, and no temporary copy stays
        // in the user's folder.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                 Strings({"History.journal", "History.plist"}));
    }

    // A full disk: what was copied meanwhile lands by itself once there is
    // room, without waiting for another copy, and the notice goes with it.
    void aFailedSaveIsRetriedUntilItWorks() {
        LaunchedTavo t;
        const QString failed = QStringLiteral("Tavo couldn’t save local clipboard history.");
        // Written while there is room, so the disk holds one good clip before the trouble starts.
        t.history().saveClip(TextClip(QStringLiteral("a")));
        QVERIFY(t.history().waitForWrites());
        {
            // Writes fail for as long as this object lives. The end of the scope gives the room
            // back.
            const FullDisk full;
            t.history().saveClip(TextClip(QStringLiteral("b")));
            QVERIFY(!t.history().waitForWrites());
            // The notice reaches the window through the event loop, so it is waited for rather
            // than compared at once.
            QTRY_COMPARE(t.tavo.message(), std::optional(failed));
            t.history().saveClip(TextClip(QStringLiteral("c")));
            // A second failure while the first is still unsolved: neither b nor c may be dropped
            // for it.
            QVERIFY(!t.history().waitForWrites());
            // Quitting now tries again, and tells when that failed too.
            QVERIFY(!t.history().finishWrites());
        }
        // No save or call comes between the room's return and this line, so b and c land through
        // the history's own retry. Up to ten seconds are allowed for it to come round.
        QTRY_COMPARE_WITH_TIMEOUT(GuestHistoryInFile().size(), 3, 10000);
        QTRY_COMPARE(t.tavo.message(), std::optional<QString>());
        // And the journal takes changes again.
        t.history().saveClip(TextClip(QStringLiteral("d")));
        QVERIFY(t.history().waitForWrites());
        QCOMPARE(GuestHistoryInFile().size(), 4);
    }

    void permissionsAreTheOwnersAlone() {
        QDir().mkpath(HistoryFolder());
        ::chmod(QFile::encodeName(HistoryFolder()).constData(), 0755); // made before, open to all
        // Makes sure that the folder really starts out open; otherwise the check for 0700 below
        // would show nothing.
        QVERIFY(permissions(HistoryFolder()) != 0700);
        GuestHistory h;
        QCOMPARE(permissions(HistoryFolder()), 0700);
        // Starting a history sets the folder's mode but writes no file until there is something to
        // save.
        QVERIFY(!QFile::exists(HistoryPath()));
        h.history.saveClip(TextClip(QStringLiteral("a")));
        // After this the clip is in the journal. The later finishWrites produces History.plist, so
        // the mode of both files is checked once it exists.
        QVERIFY(h.history.waitForWrites());
        QCOMPARE(permissions(JournalPath()), 0600);
        QVERIFY(h.history.finishWrites());
        QCOMPARE(permissions(HistoryPath()), 0600);
        // No temporary file is left behind.
        QCOMPARE(QDir(HistoryFolder()).entryList(QDir::Files | QDir::Hidden),
                 Strings({"History.journal", "History.plist"}));
    }

    void firstLaunchMakesThePrivateFolder() {
        LaunchedTavo t;
        QCOMPARE(permissions(HistoryFolder()), 0700);
        QVERIFY(t.history().isLocalStorageReady());
        QVERIFY(!t.tavo.message());
    }

    void anotherEndpointKeepsItsOwnHistory() {
        {
            LaunchedTavo builtIn;
            builtIn.history().saveClip(TextClip(QStringLiteral("b")));
        }
        // Read after the first run has ended, so nothing of it is still to be written and any
        // later difference comes from the second.
        const QByteArray builtInBytes = readAll(HistoryPath());
        const QString other = QStringLiteral("https://sync.example.org/api/tavo/");
        // Set before the launch below, which takes its endpoint from the environment.
        qputenv(EnvironmentVariable::ApiUrl, other.toUtf8());
        LaunchedTavo t;
        // Another endpoint's history lives in a subfolder named after the hash of its address,
        // which keeps slashes and colons out of the path.
        const QString folder = HistoryFolder() + u'/' + StorageKey(other);
        QCOMPARE(t.history().historyFile(), folder + QStringLiteral("/History.plist"));
        QVERIFY(t.history().clips().isEmpty());
        t.history().saveClip(TextClip(QStringLiteral("o")));
        QCOMPARE(GuestHistoryOnDisk(t.history(), t.history().historyFile()).size(), 1);
        QCOMPARE(permissions(folder), 0700);
        // Byte for byte the same: the second run neither read its clips from this file nor rewrote
        // it.
        QCOMPARE(readAll(HistoryPath()), builtInBytes);
    }

    void storageKeys() {
        // The expected value is the SHA-256 of "abc" in lower-case hex. The key names folders and
        // queues on the disk, so a change to the hash or its spelling would leave existing ones
        // unfound.
        QCOMPARE(
            StorageKey(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        const QString tok = QStringLiteral("tok");
        // Without a session token there is no account and so no key, even if an e-mail is given.
        QVERIFY(!AccountStorageKey(std::nullopt, std::nullopt));
        QVERIFY(!AccountStorageKey(QString(), QStringLiteral("me@example.org")));
        // Without an e-mail the token stands in, with a prefix. A missing and an empty e-mail have
        // to give the same key, or one account would have two queues.
        QCOMPARE(AccountStorageKey(tok, std::nullopt), StorageKey(QStringLiteral("session:tok")));
        QCOMPARE(AccountStorageKey(tok, QString()), StorageKey(QStringLiteral("session:tok")));
        // With an e-mail the token plays no part, so the key outlasts a new session, and capitals
        // are folded so that the spelling at sign-in doesn't matter.
        QCOMPARE(AccountStorageKey(tok, QStringLiteral("Me@Example.ORG")),
                 StorageKey(QStringLiteral("me@example.org")));
    }

    void queuesAreStoredUnderTheAccountKey() {
        GuestHistory h;
        h.history.saveClip(TextClip(QStringLiteral("guest")));
        // The guest history as the disk has it before an account is set, to compare with later.
        const ClipList guest = GuestHistoryOnDisk(h.history);
        // Waits for pending writes first; reading at once could show the file as it was before the
        // last change.
        auto onDisk = [&h] {
            h.history.waitForWrites();
            return ContentsOnDisk(HistoryPath()).queues;
        };
        const QString key = *AccountStorageKey(QStringLiteral("tok"), QString());
        h.history.setAccount(key);
        // Created after setAccount, so it counts the two changes below and nothing from signing
        // in.
        QSignalSpy queued(&h.history, &History::changeQueued);

        // Signed in, a change waits in the queue and the guest history stays as it was.
        const Clip clip = TextClip(QStringLiteral("account"));
        h.history.saveClip(clip);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(h.history.pending().size(), 1);
        // The queued change carries the whole clip as a record under "value", and turning it back
        // has to give an equal clip.
        QCOMPARE(ClipFromRecord(
                     h.history.pending().first().toMap().value(QStringLiteral("value")).toMap()),
                 clip);
        const QVariantMap removal{{QStringLiteral("action"), QStringLiteral("delete")},
                                  {Key::Id, QStringLiteral("1")}};
        // A change that didn't come from saveClip goes through the same queue, with the same
        // signal and the same write.
        h.history.enqueue(removal);
        QCOMPARE(queued.size(), 2);
        QCOMPARE(onDisk().value(key).toList(), h.history.pending());
        QCOMPARE(GuestHistoryOnDisk(h.history), guest);

        // Signing out forgets the queue in memory but keeps it on disk for the account's return.
        const QVariantList kept = h.history.pending();
        const quint64 version = h.history.version();
        h.history.setAccount(std::nullopt);
        // Signing out moves the version on by one, which tells work begun for the old account from
        // work of the new state.
        QCOMPARE(h.history.version(), version + 1);
        QVERIFY(h.history.pending().isEmpty());
        // This guest save writes while no account is set. The signed-out account's queue has to be
        // carried along, though it is no longer in pending().
        h.history.saveClip(TextClip(QStringLiteral("guest again")));
        QCOMPARE(onDisk().value(key).toList(), kept);

        // Persisted while signed in with nothing pending, the account's queue goes.
        h.history.setAccount(key);
        QCOMPARE(h.history.version(), version + 1); // signing in is no new generation
        // Setting the account did not bring the stored queue back into pending(), so this writes
        // an account with nothing waiting and its key disappears. A stored queue has to be picked
        // up before such a write.
        QVERIFY(h.history.persistHistory());
        QVERIFY(!onDisk().contains(key));
    }

    void savesFindTheirClipAfterDeletions() {
        // Where each id sits moves when clips before it go.
        GuestHistory h;
        auto clip = [](const char* id, const char* text) {
            Clip c = TextClip(QString::fromLatin1(text));
            c.edit().id = QString::fromLatin1(id);
            return c;
        };
        const auto clipTexts = [&] { return texts(h.history.clips()); };
        h.history.saveClips({clip("a", "a"), clip("b", "b"), clip("c", "c")});
        h.history.deleteObject(h.history.clips().at(1));
        h.history.saveClip(clip("b", "b again"));  // gone: it comes back at the end
        h.history.saveClip(clip("a", "a edited")); // still there: edited in place
        QCOMPARE(clipTexts(), Strings({"a edited", "c", "b again"}));
        QCOMPARE(TextOf((*h.history.clipWithId(QStringLiteral("b")))->text),
                 QStringLiteral("b again"));
        h.history.deleteObject(h.history.clips().at(0));
        QVERIFY(!h.history.clipWithId(QStringLiteral("a")));
        h.history.saveClip(clip("c", "c edited"));
        QCOMPARE(clipTexts(), Strings({"c edited", "b again"}));
        QCOMPARE(GuestHistoryOnDisk(h.history), h.history.clips());
    }

    void changesMadeWhileALongWriteRunsAllLand() {
        const ClipList pictures = slowToWrite();
        ClipList copies;
        {
            GuestHistory h;
            // Starts the long write; the five saves below come while it is running.
            h.history.saveClips(pictures);
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < 5; ++i) {
                copies.append(TextClip(QStringLiteral("copied %1").arg(i)));
                h.history.saveClip(copies.last());
            }
            // None of them waited for the file.
            QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
            // Shows that the write really was still under way. If the file already held the last
            // copy, the short time above would say nothing about waiting.
            QVERIFY(!readAll(HistoryPath()).contains("copied 4"));
            // Quitting waits for the last write.
        }
        // The pictures first, then the five copies in the order they were made: changes that pile
        // up behind a write must not be lost or swapped.
        QCOMPARE(GuestHistoryInFile(), pictures + copies);
    }

    void readingTheFileAgainWaitsForTheWriteUnderWay() {
        GuestHistory h;
        const ClipList pictures = slowToWrite();
        h.history.saveClips(pictures);
        // Loading while the save is still running would find the file without the pictures and
        // replace the list in memory with it.
        h.history.loadLocalHistory(BuiltInEndpoint());
        QCOMPARE(h.history.guestHistory(), pictures);
        // Loading also removes leftover temporary files. Had it not waited, it could have deleted
        // the one being written, and this write would fail.
        QVERIFY(h.history.waitForWrites()); // its temporary file was not tidied away
    }

    void aCrashWhileWritingKeepsEverySavedClip() {
        // 1,000 clips of about 32,000 characters each (16 times 2,000) make a file of some 32 MB,
        // which leaves a wide window for a kill in the middle of a snapshot.
        ClipList saved;
        // Long enough that writing the file, not converting it, takes most of the time.
        const QString page = QStringLiteral("A page of text. ").repeated(2000);
        for (int i = 0; i < 1000; ++i)
            saved.append(TextClip(QStringLiteral("before the crash %1 ").arg(i) + page));
        {
            GuestHistory h;
            h.history.saveClips(saved);
        }
        // Another program with the same history keeps changing it and is killed
        // at a random moment: in an append, a snapshot, or between them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child works out its own paths, so it is pointed at this test's folders. Without this
        // it would use others, perhaps the user's own.
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        // How many clips the disk holds when a round starts, and so the position of that round's
        // first clip.
        qsizetype before = saved.size();
        for (int round = 0; round < 8; ++round) {
            QProcess saver;
            saver.setProcessEnvironment(environment);
            saver.start(QStringLiteral(HISTORY_SAVER), QStringList());
            // Waits for the first acknowledgement, so the kill falls after at least one save and
            // the count below can't be empty.
            QVERIFY(saver.waitForReadyRead(10000));
            QTest::qWait(int(QRandomGenerator::global()->bounded(400)));
            // An abrupt kill: the process gets no chance to finish a write or tidy up.
            saver.kill();
            QVERIFY(saver.waitForFinished(5000));
            // The program prints a running count of what is safely saved, and the last line is the
            // one that binds.
            const QList<QByteArray> lines = saver.readAllStandardOutput().trimmed().split('\n');
            const qsizetype acknowledged = lines.last().toLongLong();
            QVERIFY(acknowledged > 0);
            // Launch reads everything acknowledged, in order, and nothing it cannot read.
            Relaunch l;
            QVERIFY(l.history.isLocalStorageReady());
            const ClipList onDisk = l.history.guestHistory();
            QCOMPARE(onDisk.mid(0, saved.size()), saved);
            // More than acknowledged is fine: the kill can fall between a clip reaching the disk
            // and its count being printed. Less would be a broken promise.
            QVERIFY2(onDisk.size() >= before + acknowledged,
                     qPrintable(QStringLiteral("%1 read, %2 acknowledged")
                                    .arg(onDisk.size() - before)
                                    .arg(acknowledged)));
            // The saver numbers its clips from 0 in each round. If round one leaves 1,031 clips on
            // disk, the "saved 0" of round two is expected at position 1,031.
            for (qsizetype i = 0; i < acknowledged; ++i)
                QCOMPARE(TextOf(onDisk.at(before + i)->text), QStringLiteral("saved %1").arg(i));
            // A half-written last entry is what a kill normally leaves, so it is dropped without
            // troubling the user.
            QCOMPARE(l.problems.size(), 0);
            before = onDisk.size();
        }
    }

    // What launch makes of a journal a crash, a bad disk or another hand has
    // changed: the history file, then the snapshot "base" and the entries
    // "a", "b" and "c" after it, unless the case says otherwise.
    void theJournalIsReadUpToWhatCannotBe_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("whole") << "" << Strings({"base", "a", "b", "c"}) << false << false;
        QTest::newRow("last entry torn") << "torn" << Strings({"base", "a", "b"}) << false << false;
        QTest::newRow("middle entry flipped")
            << "flipped" << Strings({"base", "a"}) << true << true;
        QTest::newRow("header flipped") << "header" << Strings({"base"}) << true << true;
        QTest::newRow("no snapshot yet") << "first" << Strings({"a", "b", "c"}) << false << false;
        // A whole last entry that does not check was damaged, not cut short.
        QTest::newRow("last entry flipped")
            << "last flipped" << Strings({"base", "a", "b"}) << true << true;
        QTest::newRow("its snapshot gone")
            << "orphaned" << Strings({"a", "b", "c"}) << true << true;
        QTest::newRow("a newer snapshot")
            << "stale" << Strings({"base", "a", "b", "c"}) << false << false;
        // The snapshot's name damaged, or an older snapshot put back from a
        // backup: what of the journal fits is read, and all of it kept.
        QTest::newRow("snapshot's name flipped")
            << "name" << Strings({"base", "a", "b", "c"}) << true << true;
        QTest::newRow("an older snapshot put back")
            << "restored" << Strings({"base", "a", "b", "c"}) << true << true;
    }

    void theJournalIsReadUpToWhatCannotBe() {
        QFETCH(QString, damage);
        QFETCH(QStringList, read);
        QFETCH(bool, reported);
        QFETCH(bool, setAside);
        QByteArray journalBefore, backup;
        {
            GuestHistory h;
            if (damage != u"first") {
                h.history.saveClip(TextClip(QStringLiteral("base")));
                QVERIFY(h.history.finishWrites());
            }
            if (damage == u"restored") {
                backup = readAll(HistoryPath());
                h.history.saveClip(TextClip(QStringLiteral("since the backup")));
                h.history.deleteObject(h.history.guestHistory().last());
                QVERIFY(h.history.finishWrites());
            }
            for (const char* text : {"a", "b", "c"})
                h.history.saveClip(TextClip(QString::fromLatin1(text)));
            QVERIFY(h.history.waitForWrites());
            if (damage == u"stale") {
                journalBefore = readAll(JournalPath());
                QVERIFY(h.history.finishWrites());
            }
        }
        QByteArray journal = readAll(JournalPath());
        const QList<qint64> ends = ReadJournal(journal).entryEnds;
        QCOMPARE(ends.size(), damage == u"stale" ? 0 : 3);
        if (damage == u"torn") journal.chop(5);
        if (damage == u"flipped") journal[(ends.at(0) + ends.at(1)) / 2] ^= 0x20;
        if (damage == u"last flipped") journal[(ends.at(1) + ends.at(2)) / 2] ^= 0x20;
        if (damage == u"header") journal[20] ^= 0x20;
        if (damage == u"stale") journal = journalBefore;
        if (damage == u"orphaned") QVERIFY(QFile::remove(HistoryPath()));
        if (damage == u"restored") writeFile(HistoryPath(), backup);
        if (damage == u"name") {
            // One hexadecimal digit of the name the journal's header gives.
            QByteArray history = readAll(HistoryPath());
            const auto name = ReadJournal(journal).snapshot;
            QVERIFY(name && name->size() > 4);
            const qsizetype at = history.indexOf(name->toLatin1());
            QVERIFY(at > 0);
            history[at + 2] = history.at(at + 2) == '0' ? '1' : '0';
            writeFile(HistoryPath(), history);
        }
        writeFile(JournalPath(), journal);

        {
            Relaunch l;
            QVERIFY(l.history.isLocalStorageReady());
            QCOMPARE(texts(l.history.guestHistory()), read);
            QCOMPARE(l.problems.size(), reported ? 1 : 0);
            QVERIFY(l.history.waitForWrites());
            // What could not be read is kept as it was, beside the history.
            const QStringList aside =
                QDir(HistoryFolder())
                    .entryList({QStringLiteral("History.journal.unread-*")}, QDir::Files);
            QCOMPARE(aside.size(), setAside ? 1 : 0);
            if (setAside) QCOMPARE(readAll(HistoryFolder() + u'/' + aside.first()), journal);
            // What was read is on the disk whole, and later changes follow it.
            l.history.saveClip(TextClip(QStringLiteral("d")));
            QVERIFY(l.history.waitForWrites());
        }
        Relaunch again;
        QCOMPARE(texts(again.history.guestHistory()), read + Strings({"d"}));
        QCOMPARE(again.problems.size(), 0);
    }

    void failedWriteKeepsTheListAndSaysSo() {
        GuestHistory h;
        QSignalSpy problems(&h.history, &History::problem);
        h.history.saveClip(TextClip(QStringLiteral("a")));
        QVERIFY(h.history.waitForWrites());
        // Declared after the history, so it is destroyed first and the disk has room again by the
        // time the history itself goes.
        const FullDisk full;
        h.history.saveClip(TextClip(QStringLiteral("b")));
        QCOMPARE(h.history.clips().size(), 2);
        QVERIFY(!h.history.waitForWrites());
        // The report arrives through the event loop, hence the wait. One failed save gives one
        // problem.
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(),
                 QStringLiteral("Tavo couldn’t save local clipboard history."));
        // True here says merely that the write was accepted, not that it succeeded. Whether it
        // reached the disk is told by waitForWrites, which still fails.
        QVERIFY(h.history.persistHistory());
        QVERIFY(!h.history.waitForWrites());
        // Neither a half-written entry nor a temporary file is left behind.
        QCOMPARE(QDir(HistoryFolder()).entryList(QDir::Files | QDir::Hidden),
                 Strings({"History.journal"}));
        // The failed entry for b was taken back, so the journal still reads cleanly and gives the
        // one clip saved before the disk filled.
        QCOMPARE(GuestHistoryInFile().size(), 1);
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the code moc generates for it has to be
// included below, after the class is complete. Without it the test would not link.
TAVO_TEST_MAIN(TestHistory)
#include "test_history.moc"
