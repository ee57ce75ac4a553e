// One Tavo per user and display: the real tavo program started again asks the
// running one to open or close its shelf and exits; a crashed one's socket
// does not keep the next from starting.

#include "tavo_process.h"
#include "test_support.h"

#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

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
};

TAVO_TEST_MAIN(TestX11Instance)
#include "test_x11_instance.moc"
