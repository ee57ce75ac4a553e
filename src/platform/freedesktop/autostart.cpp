#include "platform/freedesktop/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

QString XdgAutostart::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/" TAVO_DESKTOP_ID ".desktop");
}

platform::AutostartStatus XdgAutostart::status() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return platform::AutostartStatus::NotRegistered;
    // The desktop's session settings switch an entry off with Hidden=true.
    for (const QByteArray& line : file.read(1 << 16).split('\n'))
        if (line.trimmed().replace(' ', "") == "Hidden=true")
            return platform::AutostartStatus::NotRegistered;
    return platform::AutostartStatus::Enabled;
}

namespace {

// The system's reason, as a sentence that names the entry.
platform::AutostartChange failed(const QString& path, const QString& reason) {
    return {false, QStringLiteral("Couldn’t change %1: %2.").arg(path, reason)};
}

// Creates the folder and its parents; the system's reason when it could not.
std::optional<QString> makeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return std::nullopt;
    const QString parent = QFileInfo(path).path();
    if (parent != path)
        if (auto reason = makeFolder(parent)) return reason;
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!QFileInfo(path).isDir()) return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    return std::nullopt;
}

} // namespace

platform::AutostartChange XdgAutostart::enable() {
    const QString path = entryPath();
    if (const auto reason = makeFolder(QFileInfo(path).path())) return failed(path, *reason);
    QString program = QCoreApplication::applicationFilePath();
    // Exec quoting of the desktop entry format.
    for (const char* c : {"\\", "\"", "`", "$"})
        program.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[Desktop Entry]\nType=Application\nName=Tavo\nExec=\"" + program.toUtf8() +
                   "\"\nX-GNOME-Autostart-enabled=true\n");
        if (file.commit()) return {true, {}};
    }
    return failed(path, file.errorString());
}

platform::AutostartChange XdgAutostart::disable() {
    QFile file(entryPath());
    if (!file.exists() || file.remove()) return {true, {}};
    return failed(file.fileName(), file.errorString());
}
