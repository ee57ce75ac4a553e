#pragma once
// Mail to account holders: through an SMTP server, or, without one, as
// files in an outbox folder for the person running the service to hand on.

#include <QString>
#include <QUrl>

#include <optional>

class Mailer {
  public:
    // One .eml file a message in the folder.
    static Mailer toFolder(QString outbox);
    // smtp://host[:port] (STARTTLS required unless the host is this computer)
    // or smtps://host[:port]; the user may be in the address, the password
    // comes from the environment. The error text when the address is unusable.
    static std::optional<QString> checkSmtp(const QUrl& server, const QString& from);
    static Mailer viaSmtp(QUrl server, QString from, QString password);

    // Sends the message; false when it could not be written or handed over.
    // Safe from any thread.
    bool send(const QString& to, const QString& subject, const QString& body);
    // Whether messages go to a mail server, which may be slow, rather than a folder.
    bool throughSmtp() const { return !smtp_.isEmpty(); }

  private:
    Mailer() = default;
    bool writeToFolder(const QByteArray& message);
    bool deliver(const QString& to, const QByteArray& message);

    QString outbox_;
    QUrl smtp_;
    QString from_;
    QString password_;
};
