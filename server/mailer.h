#pragma once
// Mail to account holders. Without a mail server, each message is a file in
// an outbox folder for the person running the service to hand on.

#include <QString>

class Mailer {
  public:
    explicit Mailer(QString outbox) : outbox_(std::move(outbox)) {}
    // Writes the message; false when the outbox cannot be written.
    bool send(const QString& to, const QString& subject, const QString& body);

  private:
    QString outbox_;
};
