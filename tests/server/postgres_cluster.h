#pragma once
// Shared by the server tests and the server benchmark.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

// A throwaway PostgreSQL cluster in a temporary folder, for as long as it lives.
// PostgreSQL refuses to run as root, so then it runs as the postgres user.
class Postgres {
  public:
    ~Postgres() {
        if (started_)
            run(ctl_, {QStringLiteral("-D"), data(), QStringLiteral("-m"),
                       QStringLiteral("immediate"), QStringLiteral("stop")});
    }
    // settings: more "-c name=value" for the server.
    bool start(quint16 port, const QString& settings = QString()) {
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (found.isEmpty() || !folder_.isValid()) return false;
        const QString bin =
            QStringLiteral("/usr/lib/postgresql/") + found.last() + QStringLiteral("/bin/");
        ctl_ = bin + QStringLiteral("pg_ctl");
        if (::geteuid() == 0 &&
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("postgres"), folder_.path()}) != 0)
            return false;
        if (run(bin + QStringLiteral("initdb"),
                {QStringLiteral("-D"), data(), QStringLiteral("-A"), QStringLiteral("trust"),
                 QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--no-sync")}) !=
            0)
            return false;
        started_ = run(ctl_, {QStringLiteral("-D"), data(), QStringLiteral("-l"),
                              folder_.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                              QStringLiteral("-o"),
                              QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 %3")
                                  .arg(port)
                                  .arg(folder_.path(), settings),
                              QStringLiteral("start")}) == 0;
        return started_;
    }
    // Stops the cluster, dropping every connection, as an upgrade would, and
    // starts it again.
    bool restart() {
        return started_ && run(ctl_, {QStringLiteral("-D"), data(), QStringLiteral("-m"),
                                      QStringLiteral("fast"), QStringLiteral("-w"),
                                      QStringLiteral("restart")}) == 0;
    }
    // The postmaster's process id, whose children are the backends; 0 when not running.
    qint64 pid() const {
        QFile file(data() + QStringLiteral("/postmaster.pid"));
        if (!started_ || !file.open(QIODevice::ReadOnly)) return 0;
        return file.readLine().trimmed().toLongLong();
    }

    // A port nothing listens on now: a cluster a killed run left behind keeps its own.
    static quint16 FreePort() {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

  private:
    QString data() const { return folder_.filePath(QStringLiteral("data")); }
    static int run(const QString& program, const QStringList& arguments) {
        if (::geteuid() != 0) return QProcess::execute(program, arguments);
        return QProcess::execute(QStringLiteral("runuser"),
                                 QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                             QStringLiteral("--"), program} +
                                     arguments);
    }
    QTemporaryDir folder_;
    QString ctl_;
    bool started_ = false;
};
