#pragma once
// A connection of the test's or benchmark's own to the service's database,
// beside the service's connections. Shared by the server tests and the
// server benchmark.

#include <QSqlDatabase>
#include <QString>
#include <QUrl>

// Opens "sqlite:PATH" or "postgres://user@host:port/name" as the named
// connection; check isOpen().
inline QSqlDatabase OpenBeside(const QString& url, const QString& name) {
    QSqlDatabase db;
    if (url.startsWith(u"sqlite:")) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(url.mid(7));
    } else {
        const QUrl address(url);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(address.host());
        db.setPort(address.port());
        db.setUserName(address.userName());
        db.setDatabaseName(address.path().mid(1));
    }
    db.open();
    return db;
}
