// The history store when the disk, the files or the process fail it: a
// nearly full disk, a kill in the middle of a recovery, a journal far longer
// than memory, files that are links.

#include "fixtures.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Clips of a page of text each: a history whose snapshot takes a while to
// write, and is far larger than what the tests leave room for.
ClipList pages(int count, int pageBytes) {
    ClipList clips;
    const QString page = QString(pageBytes, u'p');
    for (int i = 0; i < count; ++i)
        clips.append(TextClip(QStringLiteral("page %1 ").arg(i) + page));
    return clips;
}

QStringList texts(const ClipList& clips) {
    QStringList list;
    for (const Clip& clip : clips)
        list.append(TextOf(clip->text));
    return list;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList keptJournals() {
    return QDir(HistoryFolder())
        .entryList({QStringLiteral("History.journal.unread-*")}, QDir::Files);
}

// A history process of the test's own, on the test's history folder.
void startSaver(QProcess& saver, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    saver.setProcessEnvironment(environment);
    saver.start(QStringLiteral(HISTORY_SAVER), arguments);
}

// Whether the process has a file open in the history folder other than the
// journal: the snapshot it is writing.
bool writesSnapshot(qint64 pid) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QString folder = QDir(HistoryFolder()).canonicalPath() + u'/';
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(folder) && !target.contains(QStringLiteral("History.journal")))
            return true;
    }
    return false;
}

} // namespace

class TestHistoryFaults : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    // A copy too large for the room left fails; once room is made, it and
    // every copy after it reach the journal, though a new snapshot still
    // would not fit.
    void anEntryThatFailedLandsOnceThereIsRoom() {
        GuestHistory h;
        h.history.saveClips(pages(30, 100'000));
        QVERIFY(h.history.finishWrites());
        const qint64 journal = QFileInfo(JournalPath()).size();
        const QByteArray snapshot = FileBytes(HistoryPath());
        QVERIFY(snapshot.size() > 3'000'000);
        {
            const FullDisk nearlyFull(rlim_t(journal + 20'000));
            h.history.saveClip(TextClip(QString(40'000, u'x')));
            QVERIFY(!h.history.waitForWrites());
        }
        const FullDisk roomMade(rlim_t(journal + 1'000'000));
        for (int i = 0; i < 10; ++i) {
            h.history.saveClip(TextClip(QStringLiteral("after %1").arg(i)));
            QVERIFY(h.history.waitForWrites());
        }
        QCOMPARE(FileBytes(HistoryPath()), snapshot);
        const QStringList onDisk = texts(GuestHistoryInFile());
        QCOMPARE(onDisk.size(), 41);
        QCOMPARE(onDisk.at(30), QString(40'000, u'x'));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(onDisk.at(31 + i), QStringLiteral("after %1").arg(i));
    }

    // A history that cannot be saved tells the desktop once, however long it
    // lasts; the notification goes when saving works again, and comes back
    // only when it fails again. A copy refused for its size tells it nothing.
    void aSaveFailureIsNotifiedOnceUntilSavingWorks() {
        LaunchedTavo t;
        const FakeNotifications& notifications = t.platform.fakeNotifications;
        History& history = t.history();
        // Each write's outcome reaches the history on the UI thread, after the write.
        const auto save = [&history](const QString& text) {
            history.saveClip(TextClip(text));
            const bool saved = history.waitForWrites();
            QCoreApplication::processEvents();
            return saved;
        };
        QVERIFY(save(QStringLiteral("a")));
        t.platform.fakeClipboard.copy({{{QStringLiteral("public.utf8-plain-text"), "large"}}});
        t.platform.fakeClipboard.tooLarge = true;
        t.tavo.capture().capture();
        QVERIFY(t.tavo.copyProblem());
        QCOMPARE(notifications.shown.size(), 0);
        {
            const FullDisk full;
            QVERIFY(!save(QStringLiteral("b")));
            QCOMPARE(notifications.shown.size(), 1);
            QCOMPARE(notifications.shown.first().title,
                     QStringLiteral("Tavo couldn’t save local clipboard history."));
            QVERIFY(notifications.shown.first().body.contains(
                QDir::toNativeSeparators(QFileInfo(history.historyFile()).absolutePath())));
            QVERIFY(!save(QStringLiteral("c")));
            QVERIFY(!save(QStringLiteral("d")));
            QCOMPARE(notifications.shown.size(), 1);
            QVERIFY(notifications.withdrawn.isEmpty());
        }
        QVERIFY(save(QStringLiteral("e")));
        QCOMPARE(notifications.withdrawn, QList<int>({1}));
        QVERIFY(save(QStringLiteral("f")));
        QCOMPARE(notifications.shown.size(), 1);
        const FullDisk fullAgain;
        QVERIFY(!save(QStringLiteral("g")));
        QCOMPARE(notifications.shown.size(), 2);
    }

    // A journal damaged in its middle: launch writes what it could read as a
    // snapshot. Killed while that is written, nothing readable is hidden
    // from the next launch, and no copy of the history is left behind.
    void aKillDuringTheRecoveryHidesNothing() {
        {
            GuestHistory h;
            h.history.saveClips(pages(2000, 16'000));
            QVERIFY(h.history.finishWrites());
            for (int i = 0; i < 21; ++i)
                h.history.saveClip(TextClip(QStringLiteral("entry %1").arg(i)));
            QVERIFY(h.history.waitForWrites());
        }
        QByteArray journal = FileBytes(JournalPath());
        const QList<qint64> ends = ReadJournal(journal).entryEnds;
        QCOMPARE(ends.size(), 21);
        journal[(ends.at(18) + ends.at(19)) / 2] ^= 0x20; // the 20th of 21
        writeFile(JournalPath(), journal);

        QProcess saver;
        startSaver(saver, {QStringLiteral("once")});
        QVERIFY(saver.waitForReadyRead(20000));
        // The snapshot takes a few tens of milliseconds: watched closely
        // rather than polled, so the kill lands while it is written.
        QElapsedTimer watched;
        watched.start();
        while (!writesSnapshot(saver.processId()) && watched.elapsed() < 10000)
            QThread::yieldCurrentThread();
        QVERIFY(writesSnapshot(saver.processId()));
        saver.kill();
        QVERIFY(saver.waitForFinished(5000));

        const QStringList leftovers =
            QDir(HistoryFolder())
                .entryList({QStringLiteral(".History.plist.*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList());
        GuestHistory relaunched;
        QStringList read = texts(relaunched.history.guestHistory()).mid(2000);
        QStringList expected;
        for (int i = 0; i < 19; ++i)
            expected.append(QStringLiteral("entry %1").arg(i));
        QCOMPARE(read, expected);
        QVERIFY(relaunched.history.waitForWrites());
        QCOMPARE(keptJournals().size(), 1);
        QCOMPARE(FileBytes(HistoryFolder() + u'/' + keptJournals().first()), journal);
    }

    // Zeros where the journal should be, more of them than the process may
    // hold: launch reads none of it, keeps it aside and says where.
    void aJournalLongerThanMemoryIsKeptUnread() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer's shadow memory alone is past any limit of address space");
#endif
        {
            GuestHistory h;
            h.history.saveClip(TextClip(QStringLiteral("kept")));
            QVERIFY(h.history.finishWrites());
        }
        constexpr qint64 Zeros = qint64(4) << 30;
        QFile journal(JournalPath());
        QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(journal.resize(Zeros)); // sparse: it takes no room on the disk
        journal.close();

        QProcess saver;
        saver.setChildProcessModifier([] {
            const struct rlimit addressSpace { rlim_t(3) << 30, rlim_t(3) << 30 };
            ::setrlimit(RLIMIT_AS, &addressSpace);
        });
        startSaver(saver, {QStringLiteral("once")});
        QVERIFY(saver.waitForFinished(60000));
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), 0);
        const QStringList said = QString::fromUtf8(saver.readAllStandardOutput()).split(u'\n');
        QCOMPARE(keptJournals().size(), 1);
        QVERIFY2(said.size() > 2 && said.at(2).contains(keptJournals().first()),
                 qPrintable(said.join(u'|')));
        QCOMPARE(QFileInfo(HistoryFolder() + u'/' + keptJournals().first()).size(), Zeros);
        QCOMPARE(texts(GuestHistoryInFile()), Strings({"kept"}));
    }

    // A journal kept elsewhere through a link takes its entries there, as
    // the history file does: no copy rewrites the whole history.
    void aLinkedJournalIsWrittenWhereItPoints() {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("journal"));
        QByteArray snapshot;
        {
            GuestHistory h;
            h.history.saveClip(TextClip(QStringLiteral("base")));
            QVERIFY(h.history.finishWrites());
            snapshot = FileBytes(HistoryPath());
        }
        QVERIFY(QFile::rename(JournalPath(), target));
        QVERIFY(QFile::link(target, JournalPath()));
        {
            GuestHistory h;
            for (const char* text : {"a", "b"}) {
                h.history.saveClip(TextClip(QString::fromLatin1(text)));
                QVERIFY(h.history.waitForWrites());
            }
            QCOMPARE(FileBytes(HistoryPath()), snapshot);
            QCOMPARE(ReadJournal(FileBytes(target)).entries.size(), 2);
        }
        QVERIFY(QFileInfo(JournalPath()).isSymLink());
        GuestHistory relaunched;
        QCOMPARE(texts(relaunched.history.guestHistory()), Strings({"base", "a", "b"}));
    }

    // A link to a history not written yet, in a folder that is there, is a
    // history to begin; into a folder that is missing, one not to touch.
    void aLinkToAHistoryNotMadeYet_data() {
        QTest::addColumn<bool>("folderThere");
        QTest::newRow("its folder there") << true;
        QTest::newRow("its folder missing") << false;
    }

    void aLinkToAHistoryNotMadeYet() {
        QFETCH(bool, folderThere);
        QTemporaryDir elsewhere;
        const QString folder = elsewhere.filePath(QStringLiteral("history"));
        if (folderThere) QVERIFY(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/History.plist");
        QVERIFY(QDir().mkpath(HistoryFolder()));
        QVERIFY(QFile::link(target, HistoryPath()));
        {
            FakePlatform platform;
            Settings defaults{SettingsPath()};
            History history{platform, defaults};
            QSignalSpy problems(&history, &History::problem);
            history.loadLocalHistory(BuiltInEndpoint());
            QCOMPARE(history.isLocalStorageReady(), folderThere);
            QCOMPARE(problems.size(), folderThere ? 0 : 1);
            history.showGuestHistory();
            history.saveClip(TextClip(QStringLiteral("first")));
            QCOMPARE(history.finishWrites(), folderThere);
        }
        QVERIFY(QFileInfo(HistoryPath()).isSymLink());
        QCOMPARE(QFileInfo::exists(target), folderThere);
        if (folderThere) QCOMPARE(texts(GuestHistoryInFile(target)), Strings({"first"}));
    }
};

TAVO_TEST_MAIN(TestHistoryFaults)
#include "test_history_faults.moc"
