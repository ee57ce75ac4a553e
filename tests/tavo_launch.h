#pragma once
// The real tavo program as the desktop tests start it, in a HOME and XDG
// folders of its own, and the history it writes there.

#include "history/capture.h"
#include "history/clip_record.h"
#include "history/record_plist.h"
#include "history_on_disk.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <optional>

inline QString TavoDataFolder(const QString& home) {
    return home + QStringLiteral("/.local/share/Tavo");
}

// The settings file of the tavo started in home, which it reads at launch.
inline QString TavoSettingsFile(const QString& home) {
    return home + QStringLiteral("/.config/Tavo/Tavo.conf");
}

// Starts tavo in its own HOME; extra: more environment variables.
inline void LaunchTavo(QProcess& tavo, const QString& home,
                       const QList<QPair<QString, QString>>& extra = {},
                       const QStringList& arguments = {},
                       QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const auto& [name, value] : extra)
        env.insert(name, value);
    tavo.setProcessEnvironment(env);
    tavo.setProcessChannelMode(channels);
    tavo.start(QStringLiteral(TAVO_BINARY), arguments);
}

// Waits long enough for one of Tavo's capture passes to run: what it would
// record is in the history file by then. For what must not be recorded.
inline void WaitOutACapturePass() {
    QTest::qWait(CapturePassIntervalMs + 300);
}

// The guest history as tavo last wrote it.
inline ClipList HistoryIn(const QString& home) {
    return ContentsOnDisk(TavoDataFolder(home) + QStringLiteral("/History.plist")).guest;
}

// The clip of that text in the history file, once Tavo recorded it.
inline std::optional<Clip> RecordedClip(const QString& home, const QString& text) {
    for (const Clip& clip : HistoryIn(home))
        if (TextOf(clip->text) == text) return clip;
    return std::nullopt;
}
