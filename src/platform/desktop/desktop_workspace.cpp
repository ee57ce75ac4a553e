#include "platform/desktop/desktop_workspace.h"

#include "platform/environment.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

platform::AppInfo appInfo(const DesktopEntry& entry) {
    QIcon icon;
    if (QFileInfo(entry.icon).isAbsolute())
        icon = QIcon(entry.icon);
    else if (!entry.icon.isEmpty())
        icon = QIcon::fromTheme(entry.icon);
    return {entry.name, icon, entry.path};
}

} // namespace

std::optional<platform::AppInfo> DesktopWorkspace::applicationInfo(const QString& desktopId) {
    const auto entry = entries_.find(desktopId);
    if (!entry) return std::nullopt;
    return appInfo(*entry);
}

std::optional<platform::AppInfo> DesktopWorkspace::applicationInfoAt(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto entry = ParseDesktopEntry(file.read(1 << 20), QFileInfo(path).completeBaseName(),
                                   QLocale::system().name());
    if (!entry) return std::nullopt;
    entry->path = path;
    return appInfo(*entry);
}

bool DesktopWorkspace::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QString DesktopWorkspace::hostDisplayName() {
    QFile info(QStringLiteral("/etc/machine-info"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
            QString value = QString::fromUtf8(line.mid(16)).trimmed();
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty()) return value;
        }
    }
    return QSysInfo::machineHostName();
}

bool DesktopWorkspace::reduceMotion() {
    if (EnvironmentFlag("TAVO_REDUCE_MOTION")) return true;
    if (!reduceMotion_) {
        // Asked once per run: spawning gsettings for every shelf opening would show.
        reduceMotion_ = false;
        const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (!gsettings.isEmpty()) {
            QProcess process;
            process.start(gsettings,
                          {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-animations")});
            if (process.waitForFinished(1000))
                reduceMotion_ = process.readAllStandardOutput().trimmed() == "false";
        }
    }
    return *reduceMotion_;
}

void DesktopWorkspace::nameApp(platform::RunningApp& app, const WindowIdentity& window) {
    if (const auto entry = entries_.match(window)) {
        app.desktopId = entry->id;
        app.name = entry->name;
        return;
    }
    const QString name = window.windowClass.isEmpty() ? window.instance : window.windowClass;
    app.desktopId = name.toLower();
    app.name = name;
}
