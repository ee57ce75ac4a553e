// "tavo --toggle", the command a desktop's own shortcut runs where Tavo's key
// cannot be grabbed: how long from the command's start until it has handed
// its request to the running Tavo and exited.

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <vector>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("OMP_THREAD_LIMIT"));

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QStringLiteral(TAVO_BINARY), {});
    const QString ready = home.path() + QStringLiteral("/.local/share/Tavo");
    for (int i = 0; i < 200 && !QFileInfo::exists(ready); ++i)
        QThread::msleep(50);
    QThread::msleep(1000); // listening, its first poll done

    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        QProcess toggle;
        toggle.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        toggle.start(QStringLiteral(TAVO_BINARY), {QStringLiteral("--toggle")});
        toggle.waitForFinished(10000);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (toggle.exitCode() != 0) {
            std::fprintf(stderr, "tavo --toggle failed\n");
            return 1;
        }
        QThread::msleep(400); // the shelf slides in or out
    }
    running.terminate();
    running.waitForFinished(10000);
    std::sort(times.begin(), times.end());
    std::printf("tavo --toggle to a running Tavo, start to exit: median %.1f ms (budget 15), "
                "worst %.1f ms\n",
                times[times.size() / 2], times.back());
    return 0;
}
