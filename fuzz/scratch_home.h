#pragma once
// A folder of its own for a fuzz target's files, for the life of the process.

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

// In memory where there is a choice: the history and the database sync every write.
inline QTemporaryDir& ScratchFolder() {
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/tavo-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/tavo-fuzz-XXXXXX"));
    return folder;
}

// Tavo's data and settings go into the scratch folder, never the user's.
inline void UseScratchHome() {
    setenv("XDG_DATA_HOME", qPrintable(ScratchFolder().filePath(QStringLiteral("data"))), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(ScratchFolder().filePath(QStringLiteral("config"))), 1);
}
