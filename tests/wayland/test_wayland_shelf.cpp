// The real tavo program on the Wayland test desktop (headless sway 1.7), used
// as a person does: a native Wayland app has the focus, `tavo --toggle` opens
// the shelf, Return pastes a clip into that app. Copies made while an
// excluded app is in front are never recorded.

#include "platform/settings.h"
#include "platform/wayland/wayland_connection.h"
#include "test_support.h"
#include "wayland_desktop.h"

#include <QTemporaryDir>

namespace {

constexpr int WindowTimeoutMs = 15000;

// Each test's apps are its own: a window closed by the test before may still
// be listed in front for a moment.
const QString Writer = QStringLiteral("org.example.Writer");
const QString Notes = QStringLiteral("org.example.Notes");
const QString Mail = QStringLiteral("org.example.Mail");
// The excluded app, installed with a desktop entry as the settings pick one.
const QString Vault = QStringLiteral("org.example.Vault");

// Excludes the app as the settings window does: by its desktop entry's id,
// with the entry's path beside it.
void Exclude(const QString& home, const QString& appId) {
    const QString folder = home + QStringLiteral("/.local/share/applications");
    QVERIFY(QDir().mkpath(folder));
    const QString entry = folder + u'/' + appId + QStringLiteral(".desktop");
    QFile file(entry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Vault\nExec=vault\n");
    file.close();
    Settings settings(TavoSettingsFile(home));
    settings.setValue(SettingsKey::Excluded, appId);
    settings.setValue(SettingsKey::ExcludedAppPaths, QVariantMap{{appId, entry}});
}

// Presses a key on a virtual keyboard of wtype's, as a person would on theirs.
void Press(const QString& key) {
    QProcess wtype;
    wtype.start(QStringLiteral("wtype"), {QStringLiteral("-k"), key});
    QVERIFY(wtype.waitForFinished());
    QCOMPARE(wtype.exitCode(), 0);
}

} // namespace

class TestWaylandShelf : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QProcess tavo;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandToplevels> toplevels;

    // The shelf, a window titled "Tavo", has the focus.
    bool shelfInFront() const {
        const auto active = toplevels->active();
        return active && active->title == u"Tavo";
    }

    // Opens the shelf as a desktop's shortcut does, and waits until it has the keys.
    void openShelf() {
        QProcess toggle;
        LaunchTavo(toggle, home.path(), {}, {QStringLiteral("--toggle")});
        QVERIFY(toggle.waitForFinished(WindowTimeoutMs));
        QCOMPARE(toggle.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(shelfInFront(), WindowTimeoutMs);
    }

    // The clip of that text once Tavo recorded it; nullopt when it did not in time.
    std::optional<Clip> recorded(const QString& text) {
        std::optional<Clip> clip;
        const auto found = [&] { return (clip = RecordedClip(home.path(), text)).has_value(); };
        return QTest::qWaitFor(found, WindowTimeoutMs) ? clip : std::nullopt;
    }

  private slots:
    void initTestCase() {
        QVERIFY(!qgetenv("WAYLAND_DISPLAY").isEmpty());
        connection = WaylandConnection::open();
        QVERIFY(connection);
        toplevels = WaylandToplevels::bind(*connection);
        QVERIFY(toplevels);
        Exclude(home.path(), Vault);
        LaunchTavo(tavo, home.path(),
                   {{QStringLiteral("TAVO_REDUCE_MOTION"), QStringLiteral("1")}});
        QVERIFY(tavo.waitForStarted());
        QVERIFY(WaitUntilRecording(home.path()));
    }

    void cleanupTestCase() {
        tavo.terminate();
        QVERIFY(tavo.waitForFinished(5000));
    }

    void returnInTheShelfPastesIntoTheAppInFront() {
        AppWindow writer(Writer);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, Writer), WindowTimeoutMs);
        QVERIFY(WlCopy("pasted through the shelf"));
        QVERIFY(recorded(QStringLiteral("pasted through the shelf")));
        openShelf();
        Press(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(writer.last(), QStringLiteral("pasted through the shelf"),
                                  WindowTimeoutMs);
        QVERIFY(InFront(*toplevels, Writer));
        // The paste keys alone: Return was the shelf's.
        QCOMPARE(writer.reports(QStringLiteral("KEY:")), QStringList{QStringLiteral("Ctrl+V")});
    }

    // Through XWayland the compositor lists the shelf by its X11 class rather
    // than Tavo's app id. It is Tavo's own window all the same: a copy made
    // while it is up comes from the app in front before it, where Return pastes.
    void theShelfIsNotTakenForAnotherApp() {
        AppWindow notes(Notes);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, Notes), WindowTimeoutMs);
        openShelf();
        QVERIFY(WlCopy("copied under the shelf"));
        const auto clip = recorded(QStringLiteral("copied under the shelf"));
        QVERIFY(clip);
        QCOMPARE((*clip)->desktopId().value_or(QString()), Notes.toLower());
        Press(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(notes.last(), QStringLiteral("copied under the shelf"),
                                  WindowTimeoutMs);
        QVERIFY(InFront(*toplevels, Notes));
    }

    // Snipe's cover takes the keys from the app in front and keeps them until
    // Escape, which gives them back.
    void snipeCoversTheScreenWithTheKeys() {
        AppWindow notes(Notes);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, Notes), WindowTimeoutMs);
        QProcess snipe;
        LaunchTavo(snipe, home.path(), {}, {QStringLiteral("--snipe")});
        QVERIFY(snipe.waitForFinished(WindowTimeoutMs));
        QCOMPARE(snipe.exitCode(), 0);
        const auto coverInFront = [&] {
            const auto active = toplevels->active();
            return active && active->title == u"Snipe";
        };
        QTRY_VERIFY_WITH_TIMEOUT(coverInFront(), WindowTimeoutMs);
        QTest::qWait(500);
        QVERIFY(coverInFront());
        Press(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, Notes), WindowTimeoutMs);
        QCOMPARE(notes.reports(QStringLiteral("KEY:")), QStringList());
    }

    // The same kind of copy, in front of the excluded app and then of
    // another one: only the second is recorded.
    void anExcludedAppsCopiesAreNotRecorded() {
        AppWindow vault(Vault);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, Vault), WindowTimeoutMs);
        const qsizetype before = HistoryIn(home.path()).size();
        QVERIFY(WlCopy("copied in the vault"));
        WaitOutACapturePass();
        QVERIFY(!RecordedClip(home.path(), QStringLiteral("copied in the vault")));
        QCOMPARE(HistoryIn(home.path()).size(), before);

        AppWindow mail(Mail);
        QTRY_VERIFY_WITH_TIMEOUT(InFront(*toplevels, Mail), WindowTimeoutMs);
        QVERIFY(WlCopy("copied in the mail"));
        const auto clip = recorded(QStringLiteral("copied in the mail"));
        QVERIFY(clip);
        QCOMPARE((*clip)->desktopId().value_or(QString()), Mail.toLower());
        QCOMPARE(HistoryIn(home.path()).size(), before + 1);
    }
};

TAVO_TEST_MAIN(TestWaylandShelf)
#include "test_wayland_shelf.moc"
