// The real tavo program as it starts: one per user and display (started
// again it asks the running one to open or close its shelf and exits; a
// crashed one's socket does not keep the next from starting), always on X,
// and leaving no thread limit of its own to the programs it starts.

#include "tavo_process.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

namespace {

// Whether the shelf, a window as wide as the screen titled "Tavo", is up.
bool shelfShown() {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^Tavo$"),
                  QStringLiteral("getwindowgeometry"), QStringLiteral("%@")});
    search.waitForFinished(5000);
    const QString width = QString::number(QGuiApplication::primaryScreen()->geometry().width());
    return QString::fromUtf8(search.readAllStandardOutput())
        .contains(QStringLiteral("Geometry: %1x").arg(width));
}

// Starts tavo once more and waits for it to end; its exit status, or -1 when it stays.
int startAgain(const QString& home) {
    QProcess again;
    StartTavo(again, home);
    if (again.state() != QProcess::NotRunning && !again.waitForFinished(10000)) {
        again.kill();
        again.waitForFinished();
        return -1;
    }
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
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
        QTest::qWait(500);
        QVERIFY(!shelfShown());

        QCOMPARE(startAgain(home.path()), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(shelfShown(), 5000);
        QCOMPARE(startAgain(home.path()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!shelfShown(), 5000);

        // A Tavo that crashed leaves its socket behind; the next one starts anyway.
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QProcess next;
        QVERIFY(StartTavo(next, home.path()));
        QTest::qWait(1000);
        QCOMPARE(next.state(), QProcess::Running);
        QCOMPARE(startAgain(home.path()), 0);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        next.waitForFinished(5000);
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
        gsettings.write(QStringLiteral("#!/bin/sh\nenv > '%1'\necho true\n").arg(dump).toUtf8());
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
        QCOMPARE(startAgain(ownHome.path()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dump).size() > 0, 5000);
        QTest::qWait(200);
        QFile written(dump);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        const auto limit = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
            return line.startsWith("OMP_THREAD_LIMIT=");
        });
        const QString seen =
            limit == lines.end() ? QString() : QString::fromUtf8(limit->mid(17));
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
        QTest::qWait(1000);
        QCOMPARE(tavo.state(), QProcess::Running);
        tavo.terminate();
        tavo.waitForFinished(5000);
    }

    void withoutAnXServerItSaysSoAndFails() {
        QTemporaryDir ownHome;
        QProcess tavo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), ownHome.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), ownHome.filePath(QStringLiteral(".local/share")));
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
