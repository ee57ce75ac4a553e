#include "platform/linux/login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString LinuxLoginItem::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/" TAVO_BUNDLE_ID ".desktop");
}

platform::LoginItemStatus LinuxLoginItem::status() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return platform::LoginItemStatus::NotRegistered;
    // The desktop's session settings switch an entry off with Hidden=true.
    for (const QByteArray& line : file.read(1 << 16).split('\n'))
        if (line.trimmed().replace(' ', "") == "Hidden=true")
            return platform::LoginItemStatus::NotRegistered;
    return platform::LoginItemStatus::Enabled;
}

bool LinuxLoginItem::registerItem() {
    if (!QDir().mkpath(QFileInfo(entryPath()).path())) return false;
    QString program = QCoreApplication::applicationFilePath();
    // Exec quoting of the desktop entry format.
    for (const char* c : {"\\", "\"", "`", "$"})
        program.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write("[Desktop Entry]\nType=Application\nName=Tavo\nExec=\"" + program.toUtf8() +
               "\"\nX-GNOME-Autostart-enabled=true\n");
    return file.commit();
}

bool LinuxLoginItem::unregisterItem() {
    QFile file(entryPath());
    return !file.exists() || file.remove();
}
