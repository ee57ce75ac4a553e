/*
 * Works out the history folder's path and folder-safe keys, creating nothing on disk.
 */
#include "history/history_folder.h"

#include <QCryptographicHash>
#include <QStandardPaths>

QString LocalHistoryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tavo");
}

QString StorageKey(const QString& text) {
    // Hex has no slash, so an endpoint's key stays one folder name.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
