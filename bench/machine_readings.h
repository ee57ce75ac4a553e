#pragma once
// What the server benchmark reads from the machine while a step runs: CPU
// time of processes and of the whole machine, connections the kernel turned
// away, and how long tavo-server's handler was busy according to its log.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <unistd.h>

// The fields of /proc/PID/stat from the state on; the name before them, in
// parentheses, may hold spaces.
inline QList<QByteArray> ProcessStat(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// CPU time in seconds (user and system): of a process, of a process and its
// children (a PostgreSQL cluster), or of the whole machine.
inline double ProcessCpu(qint64 pid) {
    const QList<QByteArray> fields = ProcessStat(pid);
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

inline double FamilyCpu(qint64 parent) {
    if (parent == 0) return 0;
    double cpu = ProcessCpu(parent);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && ProcessStat(pid).value(1).toLongLong() == parent) cpu += ProcessCpu(pid);
    }
    return cpu;
}

inline double MachineCpu() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    double busy = 0;
    // user, nice, system, idle, iowait, irq, softirq, steal; the guest times after them are
    // counted in user and nice already.
    for (int i = 1; i <= 8; ++i)
        if (i != 4 && i != 5) busy += fields.value(i).toDouble();
    return busy / double(sysconf(_SC_CLK_TCK));
}

// What is measured besides the answers.
struct Watched {
    QList<qint64> servers; // copies of tavo-server, sharing one access log
    qint64 database = 0;   // a PostgreSQL postmaster; 0 for SQLite, which is in the server
    QString log;           // the server's access log
};

// The seconds tavo-server took for the requests logged in bytes [from, to)
// of its access log ("POST list 200 0.4ms"), from the whole request read to
// the answer written: its threads' busy time, waits for a free thread, the
// database and the disk included, summed over requests answered side by side.
inline double HandlerSeconds(const QString& log, qint64 from, qint64 to) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return 0;
    double ms = 0;
    // "POST list 200 1.5ms from … account …": the time is the fourth word.
    for (const QByteArray& line : file.read(to - from).split('\n'))
        if (const QByteArray taken = line.split(' ').value(3); taken.endsWith("ms"))
            ms += taken.chopped(2).toDouble();
    return ms / 1000;
}

// Connections the kernel turned away, on the whole machine, because a
// listening socket's queue was full; such a client tries again a second later.
inline qint64 ListenOverflows() {
    QFile netstat(QStringLiteral("/proc/net/netstat"));
    if (!netstat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines.at(i).startsWith("TcpExt:"))
            return lines.at(i + 1)
                .split(' ')
                .value(lines.at(i).split(' ').indexOf("ListenOverflows"))
                .toLongLong();
    return 0;
}

// CPU seconds and turned-away connections, from the start of the machine.
struct Readings {
    double server = 0, database = 0, generator = 0, machine = 0;
    qint64 overflows = 0;
    qint64 logged = 0; // bytes of the access log
    static Readings now(const Watched& watched) {
        double servers = 0;
        for (const qint64 pid : watched.servers)
            servers += ProcessCpu(pid);
        return {servers,
                FamilyCpu(watched.database),
                ProcessCpu(QCoreApplication::applicationPid()),
                MachineCpu(),
                ListenOverflows(),
                QFileInfo(watched.log).size()};
    }
    Readings operator-(const Readings& before) const {
        return {server - before.server,       database - before.database,
                generator - before.generator, machine - before.machine,
                overflows - before.overflows, logged - before.logged};
    }
};
