// The real tavo program as it starts: one per user and display (started
// again it asks the running one to open or close its shelf and exits; a
// crashed one's socket does not keep the next from starting), always on X,
// and leaving no thread limit of its own to the programs it starts.

#include "app/command_line.h"
#include "history/history.h"
#include "tavo_process.h"
#include "test_support.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

// Runs tavo with these arguments to its end: its exit status (-1 when it
// stays), and what it printed.
int runTavo(const QString& home, const QStringList& arguments, QString* out = nullptr,
            QString* err = nullptr) {
    QProcess run;
    LaunchTavo(run, home, {}, arguments, QProcess::SeparateChannels);
    if (!run.waitForFinished(10000)) {
        run.kill();
        run.waitForFinished();
        return -1;
    }
    if (out) *out = QString::fromUtf8(run.readAllStandardOutput());
    if (err) *err = QString::fromUtf8(run.readAllStandardError());
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

// Where the tavo of this home listens for requests.
QString socketOf(const QString& home) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("tavo-") + StorageKey(TavoDataFolder(home)).left(16));
}

// Starts tavo once more and waits for it to end; its exit status, or -1 when it stays.
int startAgain(const QString& home) {
    return runTavo(home, {});
}

} // namespace

class TestX11Instance : public QObject {
    Q_OBJECT
    QTemporaryDir home;

  private slots:
    void aSecondStartTogglesTheFirstAndExits() {
        QProcess first;
        QVERIFY(StartTavo(first, home.path(),
                          {{QStringLiteral("TAVO_REDUCE_MOTION"), QStringLiteral("1")}}));
        QVERIFY(!ShelfShown());

        QCOMPARE(startAgain(home.path()), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(ShelfShown(), 5000);
        QCOMPARE(startAgain(home.path()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ShelfShown(), 5000);

        // A Tavo that crashed leaves its socket behind; the next one starts anyway.
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QProcess next;
        QVERIFY(StartTavo(next, home.path()));
        QCOMPARE(next.state(), QProcess::Running);
        QCOMPARE(startAgain(home.path()), 0);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        next.waitForFinished(5000);
    }

    void commandLineWithoutARunningTavo_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString notRunning = QStringLiteral("Tavo is not running.\n");
        QTest::newRow("--version") << QStringLiteral("--version") << 0
                                   << QStringLiteral("Tavo " TAVO_VERSION "\n") << QString();
        QTest::newRow("--help") << QStringLiteral("--help") << 0 << CommandLineUsage() << QString();
        QTest::newRow("--snipe") << QStringLiteral("--snipe") << 1 << QString() << notRunning;
        QTest::newRow("--settings") << QStringLiteral("--settings") << 1 << QString() << notRunning;
        QTest::newRow("--quit") << QStringLiteral("--quit") << 1 << QString() << notRunning;
        QTest::newRow("unknown") << QStringLiteral("--bogus") << 2 << QString()
                                 << QStringLiteral("Unknown option: --bogus\n\n") +
                                        CommandLineUsage();
    }
    void commandLineWithoutARunningTavo() {
        QFETCH(QString, option);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir ownHome;
        QString printed, complained;
        QCOMPARE(runTavo(ownHome.path(), {option}, &printed, &complained), status);
        QCOMPARE(printed, out);
        QCOMPARE(complained.remove(QRegularExpression(QStringLiteral("QStandardPaths:[^\n]*\n"))),
                 err);
        QVERIFY(!QFileInfo::exists(TavoDataFolder(ownHome.path())));
    }

    void commandLineAgainstTheRunningTavo() {
        QTemporaryDir ownHome;
        const QString home = ownHome.path();
        // --show starts a Tavo with its shelf open.
        QProcess tavo;
        QVERIFY(StartTavo(tavo, home, {{QStringLiteral("TAVO_REDUCE_MOTION"), QStringLiteral("1")}},
                          {QStringLiteral("--show")}));
        QTRY_VERIFY_WITH_TIMEOUT(ShelfShown(), 5000);
        QCOMPARE(runTavo(home, {QStringLiteral("--show")}), 0);
        WaitOutAnyAnswer();
        QVERIFY(ShelfShown());
        QCOMPARE(runTavo(home, {QStringLiteral("--toggle")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ShelfShown(), 5000);

        QCOMPARE(runTavo(home, {QStringLiteral("--settings")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(WindowShown(QStringLiteral("Tavo Settings")), 5000);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!WindowShown(QStringLiteral("Tavo Settings")), 5000);

        QCOMPARE(runTavo(home, {QStringLiteral("--snipe")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(WindowShown(QStringLiteral("Snipe")), 5000);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!WindowShown(QStringLiteral("Snipe")), 5000);

        // A line that is no request is dropped, and the next request still works.
        QLocalSocket stranger;
        stranger.connectToServer(socketOf(home));
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write("rm -rf ~\n");
        stranger.waitForDisconnected(2000);
        QCOMPARE(runTavo(home, {QStringLiteral("--toggle")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ShelfShown(), 5000);

        QCOMPARE(runTavo(home, {QStringLiteral("--quit")}), 0);
        QVERIFY(tavo.waitForFinished(5000));
        QCOMPARE(tavo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavo.exitCode(), 0);
    }

    // The first request can arrive while Tavo still launches, inside the
    // keyring's wait: a quit then must end it all the same.
    void aQuitAskedWhileLaunchingEndsTavo() {
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir ownHome;
            const QString home = ownHome.path();
            QProcess tavo;
            LaunchTavo(tavo, home);
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socketOf(home)); }, 10000));
            QCOMPARE(runTavo(home, {QStringLiteral("--quit")}), 0);
            QVERIFY2(tavo.waitForFinished(5000), qPrintable(QString::number(round)));
            QCOMPARE(tavo.exitCode(), 0);
        }
    }

    // A second Tavo with another runtime folder (another session, or another
    // computer sharing this home) cannot reach the first one's socket: it
    // leaves the history the first one holds alone and says why.
    void aTavoOutOfTheSocketsReachLeavesTheHistoryAlone() {
        QTemporaryDir ownHome, otherRuntime;
        QProcess first;
        QVERIFY(StartTavo(first, ownHome.path()));
        QProcess second;
        LaunchTavo(second, ownHome.path(),
                   {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path()}}, {},
                   QProcess::SeparateChannels);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("already running with this history")),
                 qPrintable(said));
        QCOMPARE(first.state(), QProcess::Running);
        // Once the first has quit, the history is free for the next.
        first.terminate();
        QVERIFY(first.waitForFinished(5000));
        QProcess next;
        QVERIFY(StartTavo(next, ownHome.path(),
                          {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path()}}));
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished(5000));
    }

    void aSocketOfAnotherUserIsNeverSpokenTo() {
        if (::getuid() != 0) QSKIP("only root can give a socket to another user");
        QTemporaryDir ownHome;
        const QString home = ownHome.path();
        const QString path = socketOf(home);
        QLocalServer stranger;
        QLocalServer::removeServer(path);
        QVERIFY(stranger.listen(path));
        QSignalSpy spokenTo(&stranger, &QLocalServer::newConnection);
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);

        QString complained;
        QCOMPARE(runTavo(home, {QStringLiteral("--settings")}, nullptr, &complained), 1);
        QVERIFY2(complained.contains(QStringLiteral("belongs to another user")),
                 qPrintable(complained));

        // A start takes the place over, says so, and answers at a socket of its own.
        QProcess tavo;
        LaunchTavo(tavo, home, {}, {}, QProcess::SeparateChannels);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).ownerId() == ::getuid(); }, 10000));
        QCOMPARE(runTavo(home, {QStringLiteral("--quit")}), 0);
        QVERIFY(tavo.waitForFinished(5000));
        QVERIFY(QString::fromUtf8(tavo.readAllStandardError())
                    .contains(QStringLiteral("belongs to another user")));
        QCOMPARE(spokenTo.count(), 0);
    }

    void programsItStartsKeepOnlyTheUsersThreadLimit_data() {
        QTest::addColumn<QString>("usersLimit");
        QTest::newRow("none of the user's") << QString();
        QTest::newRow("the user's own") << QStringLiteral("2");
    }
    void programsItStartsKeepOnlyTheUsersThreadLimit() {
        QFETCH(QString, usersLimit);
        // Opening the shelf asks gsettings whether animations are on: a
        // stand-in writes down the environment it was started with.
        QTemporaryDir scratch;
        const QString dump = scratch.filePath(QStringLiteral("environment"));
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("bin")));
        QFile gsettings(scratch.filePath(QStringLiteral("bin/gsettings")));
        QVERIFY(gsettings.open(QIODevice::WriteOnly));
        // Moved into place once whole: the test reads it as soon as it is there.
        gsettings.write(
            QStringLiteral("#!/bin/sh\nenv > '%1.part' && mv '%1.part' '%1'\necho true\n")
                .arg(dump)
                .toUtf8());
        gsettings.close();
        gsettings.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QTemporaryDir ownHome;
        QList<QPair<QString, QString>> environment{
            {QStringLiteral("PATH"),
             scratch.filePath(QStringLiteral("bin:")) + qEnvironmentVariable("PATH")},
            {QStringLiteral("TAVO_REDUCE_MOTION"), QString()}};
        if (!usersLimit.isEmpty())
            environment.append({QStringLiteral("OMP_THREAD_LIMIT"), usersLimit});
        QProcess tavo;
        QVERIFY(StartTavo(tavo, ownHome.path(), environment));
        // Starting over keeps the name ps, pgrep and killall know it by.
        QFile name(QStringLiteral("/proc/%1/comm").arg(tavo.processId()));
        QVERIFY(name.open(QIODevice::ReadOnly));
        QCOMPARE(name.readAll().trimmed(), QByteArray("tavo"));
        QCOMPARE(startAgain(ownHome.path()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dump), 5000);
        QFile written(dump);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        const auto limit = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
            return line.startsWith("OMP_THREAD_LIMIT=");
        });
        const QString seen = limit == lines.end() ? QString() : QString::fromUtf8(limit->mid(17));
        QCOMPARE(seen, usersLimit);
        tavo.terminate();
        tavo.waitForFinished(5000);
    }

    void aWaylandSessionRunsOnXWayland() {
        QTemporaryDir ownHome;
        QProcess tavo;
        QVERIFY(StartTavo(tavo, ownHome.path(),
                          {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-absent")},
                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")}}));
        QCOMPARE(tavo.state(), QProcess::Running); // its tray icon is on X
        tavo.terminate();
        tavo.waitForFinished(5000);
    }

    void withoutAnXServerItSaysSoAndFails() {
        QTemporaryDir ownHome;
        QProcess tavo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), ownHome.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"),
                   ownHome.filePath(QStringLiteral(".local/share")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        tavo.setProcessEnvironment(env);
        tavo.start(QStringLiteral(TAVO_BINARY), {});
        QVERIFY(tavo.waitForFinished(10000));
        QCOMPARE(tavo.exitStatus(), QProcess::NormalExit);
        QVERIFY(tavo.exitCode() != 0);
        QVERIFY(QString::fromUtf8(tavo.readAllStandardError()).contains(u"needs an X server"));
        QVERIFY(!QFileInfo::exists(TavoDataFolder(ownHome.path())));
    }
};

TAVO_TEST_MAIN(TestX11Instance)
#include "test_x11_instance.moc"
