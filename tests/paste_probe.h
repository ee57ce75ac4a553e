#pragma once
// The paste tests' other program (paste_probe.cpp) in a process of its own:
// a line edit that has the focus, whose text and keys are read from its output.

#include <QProcess>
#include <QString>
#include <QStringList>

class PasteProbe {
  public:
    // platform: the Qt platform plugin it runs on; empty, the test's own.
    explicit PasteProbe(const QStringList& arguments = {}, const QString& platform = {}) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        if (!platform.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            process_.setProcessEnvironment(environment);
        }
        process_.start(QStringLiteral(PASTE_PROBE), arguments);
        process_.waitForStarted();
    }
    ~PasteProbe() { stop(); }
    qint64 pid() const { return process_.processId(); }
    void stop() {
        process_.kill();
        process_.waitForFinished();
    }
    // Every report of one kind so far, oldest first: "TEXT:" of the line
    // edit, "HTML:" of the rich editor, "KEY:" of a key pressed.
    QStringList reports(const QString& kind) {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        QStringList found;
        for (const QString& line : output_.split(u'\n'))
            if (line.startsWith(kind)) found.append(line.mid(kind.size()));
        return found;
    }
    // The last report of one kind; empty before any.
    QString last(const QString& kind = QStringLiteral("TEXT:")) {
        const QStringList found = reports(kind);
        return found.isEmpty() ? QString() : found.last();
    }

  private:
    QProcess process_;
    QString output_;
};
