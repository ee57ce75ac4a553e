// History changes, retention and the history file.

#include "launched_tavo.h"
#include "test_support.h"

#include <QTemporaryDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int permissions(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList ids(const QVariantList& records) {
    QStringList out;
    for (const QVariant& r : records)
        out.append(r.toMap().value(Key::Id).toString());
    return out;
}

// Counts how often the history file is replaced while f runs.
template <typename F> int historyWrites(F f) {
    const int fd = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd, QFile::encodeName(HistoryFolder()).constData(), IN_MOVED_TO);
    f();
    int writes = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if (event->len && QByteArray(event->name) == "History.plist") ++writes;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(fd);
    return writes;
}

const QByteArray XmlArray = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>a</string></array></plist>)";

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    void saveReplacesInPlaceOrAppends() {
        LaunchedTavo t;
        const QVariantMap a = t.tavo.newClip({}, QStringLiteral("a"), ClipType::Text);
        const QVariantMap b = t.tavo.newClip({}, QStringLiteral("b"), ClipType::Text);
        const QVariantMap c = t.tavo.newClip({}, QStringLiteral("c"), ClipType::Text);
        for (const auto& clip : {a, b, c})
            t.tavo.saveClip(clip);
        QVariantMap changed = b;
        changed.insert(Key::Title, QStringLiteral("named"));
        t.tavo.saveClip(changed);
        QCOMPARE(ids(t.tavo.objects), ids({a, b, c}));
        QCOMPARE(t.tavo.objects.at(1).toMap().value(Key::Title).toString(),
                 QStringLiteral("named"));

        // A record without "id" matches nothing: it is appended each time.
        QVariantMap anonymous = a;
        anonymous.remove(Key::Id);
        t.tavo.saveClip(anonymous);
        t.tavo.saveClip(anonymous);
        QCOMPARE(t.tavo.objects.size(), 5);
        QCOMPARE(t.tavo.guestHistory, t.tavo.objects);
        QCOMPARE(GuestHistoryOnDisk(), t.tavo.objects);
    }

    void deletingAStaleCopyRemovesNothing() {
        LaunchedTavo t;
        const QVariantMap clip = t.tavo.newClip({}, QStringLiteral("a"), ClipType::Image);
        t.tavo.saveClip(clip);
        QVariantMap enriched = clip;
        enriched.insert(Key::Ocr, QStringLiteral("words"));
        t.tavo.saveClip(enriched);
        t.tavo.deleteObject(clip);
        QCOMPARE(t.tavo.objects.size(), 1);
        t.tavo.deleteObject(enriched);
        QVERIFY(t.tavo.objects.isEmpty());
        QVERIFY(GuestHistoryOnDisk().isEmpty());
    }

    void historySurvivesARestart() {
        QVariantList saved;
        {
            LaunchedTavo t;
            t.tavo.saveClip(t.tavo.newClip(
                {QVariantMap{{QStringLiteral("public.utf8-plain-text"), QStringLiteral("aGk=")}}},
                QStringLiteral("hi"), ClipType::Text));
            saved = t.tavo.objects;
        }
        LaunchedTavo again;
        QCOMPARE(again.tavo.objects, saved);
        QVERIFY(!again.tavo.message);
    }

    void retention_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<double>("age");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("board");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a day and a second")
            << 1 << 86401.0 << QStringLiteral("clip") << QString() << false;
        QTest::newRow("a second less than a day")
            << 1 << 86399.0 << QStringLiteral("clip") << QString() << true;
        QTest::newRow("a week old, kept 30 days")
            << 30 << 7 * 86400.0 << QStringLiteral("clip") << QString() << true;
        QTest::newRow("forever") << 0 << 3650 * 86400.0 << QStringLiteral("clip") << QString()
                                 << true;
        QTest::newRow("another kind")
            << 1 << 9 * 86400.0 << QStringLiteral("note") << QString() << true;
        QTest::newRow("pinboard clip")
            << 1 << 9 * 86400.0 << QStringLiteral("clip") << QStringLiteral("team") << true;
    }

    void retention() {
        QFETCH(int, days);
        QFETCH(double, age);
        QFETCH(QString, kind);
        QFETCH(QString, board);
        QFETCH(bool, kept);
        LaunchedTavo t;
        t.tavo.defaults.setValue(DefaultsKey::Retention, days);
        QVariantMap clip = ClipAged(t.tavo, age);
        clip.insert(Key::Kind, kind);
        clip.insert(Key::Board, board);
        t.tavo.saveClip(clip);
        t.tavo.expire();
        QCOMPARE(t.tavo.objects.size(), kept ? 1 : 0);
        QCOMPARE(GuestHistoryOnDisk().size(), kept ? 1 : 0);
    }

    void expiryWritesTheFileOnceAndKeepsWhatIsLeft() {
        LaunchedTavo t;
        t.tavo.defaults.setValue(DefaultsKey::Retention, 1);
        QVariantMap undated = ClipAged(t.tavo, 0, QStringLiteral("undated"));
        undated.remove(Key::Date); // no date counts as 1970
        const QVariantMap fresh = ClipAged(t.tavo, 10, QStringLiteral("fresh"));
        for (const auto& clip : {ClipAged(t.tavo, 2 * 86400), fresh, ClipAged(t.tavo, 3 * 86400),
                                 undated, ClipAged(t.tavo, 4 * 86400)})
            t.tavo.saveClip(clip);
        QCOMPARE(historyWrites([&] { t.tavo.expire(); }), 1);
        QCOMPARE(ids(t.tavo.objects), ids({fresh}));
        QCOMPARE(GuestHistoryOnDisk(), t.tavo.objects);
        QCOMPARE(historyWrites([&] { t.tavo.expire(); }), 0); // nothing to remove, nothing written
    }

    void expiryAtLaunch() {
        {
            LaunchedTavo t;
            t.tavo.saveClip(ClipAged(t.tavo, 40 * 86400));
            t.tavo.saveClip(ClipAged(t.tavo, 1));
        }
        LaunchedTavo again; // registered retention: 30 days
        QCOMPARE(again.tavo.objects.size(), 1);
    }

    void historyFileFailures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("guest");
        QTest::addColumn<bool>("writable");
        const QString unreadable = QStringLiteral("Tavo couldn’t read its local history.");
        QTest::newRow("absent") << QStringLiteral("absent") << QString() << 0 << true;
        QTest::newRow("zero bytes") << QStringLiteral("empty") << unreadable << 0 << false;
        QTest::newRow("random bytes") << QStringLiteral("garbage") << unreadable << 0 << false;
        QTest::newRow("truncated") << QStringLiteral("truncated") << unreadable << 0 << false;
        QTest::newRow("not a dictionary") << QStringLiteral("array") << unreadable << 0 << false;
        QTest::newRow("a folder in its place")
            << QStringLiteral("folder") << unreadable << 0 << false;
        QTest::newRow("wrong-typed parts")
            << QStringLiteral("wrongTypes") << QString() << 0 << true;
        QTest::newRow("good file") << QStringLiteral("good") << QString() << 2 << true;
        QTest::newRow("folder cannot be made")
            << QStringLiteral("blocked")
            << QStringLiteral("Tavo couldn’t open its local history folder.") << 0 << false;
    }

    void historyFileFailures() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(int, guest);
        QFETCH(bool, writable);
        const QVariantList two{
            QVariantMap{
                {Key::Id, QStringLiteral("1")}, {Key::Date, Now()}, {Key::Kind, ClipKind::Clip}},
            QVariantMap{
                {Key::Id, QStringLiteral("2")}, {Key::Date, Now()}, {Key::Kind, ClipKind::Clip}}};
        const QByteArray good = *BinaryPropertyList(
            QVariantMap{{QStringLiteral("guest"), two}, {QStringLiteral("queues"), QVariantMap()}});
        if (setup == u"empty") writeFile(HistoryPath(), QByteArray());
        if (setup == u"garbage")
            writeFile(HistoryPath(), QByteArray("\x13\x37\x00\xffnot a plist", 15));
        if (setup == u"truncated") writeFile(HistoryPath(), good.left(good.size() / 2));
        if (setup == u"array") writeFile(HistoryPath(), XmlArray);
        if (setup == u"folder") QDir().mkpath(HistoryPath());
        if (setup == u"good") writeFile(HistoryPath(), good);
        if (setup == u"wrongTypes")
            writeFile(HistoryPath(), *BinaryPropertyList(QVariantMap{
                                         {QStringLiteral("guest"), QStringLiteral("oops")},
                                         {QStringLiteral("queues"), QVariantList{1}}}));
        if (setup == u"blocked") writeFile(HistoryFolder(), "a file where the folder goes");
        const QByteArray before = readAll(HistoryPath());

        LaunchedTavo t;
        QCOMPARE(t.tavo.message.value_or(QString()), message);
        QCOMPARE(t.tavo.guestHistory.size(), guest);
        QCOMPARE(t.tavo.objects.size(), guest);
        QCOMPARE(t.tavo.localStorageReady, writable);
        QVERIFY(t.tavo.savedQueues.isEmpty());

        // A save works in memory; the file changes only when it was read.
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("new"), ClipType::Text));
        QCOMPARE(t.tavo.objects.size(), guest + 1);
        if (writable)
            QCOMPARE(GuestHistoryOnDisk().size(), guest + 1);
        else
            QCOMPARE(readAll(HistoryPath()), before);
        QCOMPARE(t.tavo.message.value_or(QString()), message); // a refused write says nothing more
    }

    void permissionsAreTheOwnersAlone() {
        QDir().mkpath(HistoryFolder());
        ::chmod(QFile::encodeName(HistoryFolder()).constData(), 0755); // made before, open to all
        QVERIFY(permissions(HistoryFolder()) != 0700);
        LaunchedTavo t;
        QCOMPARE(permissions(HistoryFolder()), 0700);
        QVERIFY(!QFile::exists(HistoryPath()));
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("a"), ClipType::Text));
        QCOMPARE(permissions(HistoryPath()), 0600);
        // No temporary file is left behind.
        QCOMPARE(QDir(HistoryFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("History.plist")});
    }

    void firstLaunchMakesThePrivateFolder() {
        LaunchedTavo t;
        QCOMPARE(permissions(HistoryFolder()), 0700);
        QVERIFY(t.tavo.localStorageReady);
        QVERIFY(!t.tavo.message);
    }

    void anotherEndpointKeepsItsOwnHistory() {
        {
            LaunchedTavo builtIn;
            builtIn.tavo.saveClip(builtIn.tavo.newClip({}, QStringLiteral("b"), ClipType::Text));
        }
        const QByteArray builtInBytes = readAll(HistoryPath());
        const QString other = QStringLiteral("https://sync.example.org/api/tavo/");
        qputenv(EnvironmentVariable::ApiUrl, other.toUtf8());
        LaunchedTavo t;
        const QString folder = HistoryFolder() + u'/' + StorageKey(other);
        QCOMPARE(t.tavo.historyFile, folder + QStringLiteral("/History.plist"));
        QVERIFY(t.tavo.objects.isEmpty());
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("o"), ClipType::Text));
        QCOMPARE(GuestHistoryOnDisk(t.tavo.historyFile).size(), 1);
        QCOMPARE(permissions(folder), 0700);
        QCOMPARE(readAll(HistoryPath()), builtInBytes);
    }

    void storageKeys() {
        QCOMPARE(
            StorageKey(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        LaunchedTavo t;
        QVERIFY(!t.tavo.accountStorageKey());
        t.tavo.token = QString();
        QVERIFY(!t.tavo.accountStorageKey());
        t.tavo.token = QStringLiteral("tok");
        QCOMPARE(t.tavo.accountStorageKey(), StorageKey(QStringLiteral("session:tok")));
        t.tavo.email = QStringLiteral("Me@Example.ORG");
        QCOMPARE(t.tavo.accountStorageKey(), StorageKey(QStringLiteral("me@example.org")));
    }

    void queuesAreStoredUnderTheAccountKey() {
        LaunchedTavo t;
        t.tavo.token = QStringLiteral("tok");
        t.tavo.email = QString();
        const QString key = StorageKey(QStringLiteral("session:tok"));
        t.tavo.pending = {QVariantMap{{QStringLiteral("action"), QStringLiteral("delete")},
                                      {Key::Id, QStringLiteral("1")}}};
        QVERIFY(t.tavo.persistHistory());
        auto onDisk = [] {
            QFile file(HistoryPath());
            file.open(QIODevice::ReadOnly);
            return PropertyListFromData(file.readAll())
                ->toMap()
                .value(QStringLiteral("queues"))
                .toMap();
        };
        QCOMPARE(onDisk().value(key).toList(), t.tavo.pending);
        t.tavo.pending.clear();
        QVERIFY(t.tavo.persistHistory());
        QVERIFY(!onDisk().contains(key));
    }

    void failedWriteKeepsTheListAndSaysSo() {
        LaunchedTavo t;
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("a"), ClipType::Text));
        QFile::remove(HistoryPath());
        QDir().mkpath(HistoryPath() +
                      QStringLiteral("/blocker")); // a rename cannot replace a non-empty folder
        t.tavo.saveClip(t.tavo.newClip({}, QStringLiteral("b"), ClipType::Text));
        QCOMPARE(t.tavo.objects.size(), 2);
        QCOMPARE(t.tavo.message, QStringLiteral("Tavo couldn’t save local clipboard history."));
        QVERIFY(!t.tavo.persistHistory());
        QCOMPARE(QDir(HistoryFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

TAVO_TEST_MAIN(TestHistory)
#include "test_history.moc"
