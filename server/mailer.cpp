#include "mailer.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QUuid>

namespace {

// A header value on one line: a line break in an address would start a new header.
QString headerValue(QString value) {
    return value.replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

bool Mailer::send(const QString& to, const QString& subject, const QString& body) {
    if (!QDir().mkpath(outbox_)) return false;
    const QString name =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' +
        QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".eml");
    QSaveFile file(QDir(outbox_).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString message = QStringLiteral("To: ") + headerValue(to) +
                            QStringLiteral("\r\nSubject: ") + headerValue(subject) +
                            QStringLiteral("\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n") +
                            body + QStringLiteral("\r\n");
    file.write(message.toUtf8());
    return file.commit();
}
