#pragma once
// The real tavo program as the X11 tests start it: its own HOME and XDG
// folders, the desktop's display, and ready once its history folder exists.

#include "history/record_plist.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

inline QString TavoDataFolder(const QString& home) {
    return home + QStringLiteral("/.local/share/Tavo");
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

// Starts tavo and waits until it is ready (its history folder exists).
inline bool StartTavo(QProcess& tavo, const QString& home,
                      const QList<QPair<QString, QString>>& extra = {},
                      const QStringList& arguments = {}) {
    LaunchTavo(tavo, home, extra, arguments);
    return tavo.waitForStarted() &&
           QTest::qWaitFor([&] { return QFileInfo::exists(TavoDataFolder(home)); }, 10000);
}

// The guest history as tavo last wrote it.
inline QVariantList HistoryIn(const QString& home) {
    QFile file(TavoDataFolder(home) + QStringLiteral("/History.plist"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto root = PropertyListFromData(file.readAll());
    return root ? root->toMap().value(QStringLiteral("guest")).toList() : QVariantList();
}
