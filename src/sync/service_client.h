#pragma once
// Requests to the account service: one JSON object posted to the endpoint,
// one JSON object and the HTTP status back, on the main thread, exactly once.

#include <QObject>
#include <QVariantMap>

#include <functional>

class Session;

class ServiceClient : public QObject {
    Q_OBJECT
  public:
    using Completion = std::function<void(const QVariantMap& answer, int status)>;

    explicit ServiceClient(const Session& session, QObject* parent = nullptr);

    // Posts the body with the session's token, if any. The answer is the
    // service's JSON object, or one with a single "error" when there is none;
    // the status is 0 when no HTTP answer came at all.
    void request(const QVariantMap& body, Completion completion);

    // How long a request may take; 20 s unless a test shortens it.
    void setTimeout(int milliseconds) { timeout_ = milliseconds; }

  private:
    const Session& session_;
    int timeout_ = 20000;
};

// The answer a caller gets from what arrived: the decoded object whatever the
// status, else an "error" chosen by the status and the transport error.
QVariantMap ServiceAnswer(const QByteArray& body, int status, const QString& transportError);
