#pragma once
// Keeps a signed-in history equal to the service's list with the changes not
// yet sent laid on top: sends the queued changes one at a time, oldest first,
// polls for the list and the account settings, and merges the guest history
// into the account at sign-in.

#include "platform/settings.h"

#include <QObject>
#include <QVariantMap>

#include <optional>

class History;
class ServiceClient;
class Session;

class SyncEngine : public QObject {
    Q_OBJECT
  public:
    SyncEngine(History& history, Session& session, ServiceClient& client, Settings& defaults,
               QObject* parent = nullptr);

    // Asks for the account's list, or sends the queue first. Signed out it
    // only expires old clips.
    void poll();
    // Sends the oldest queued change unless a request is in flight.
    void flush();
    // Brings back the account's queue and merges the guest history into it;
    // signs out when the merge cannot be kept on disk.
    void resumeAccountHistory();
    // Ends the session here; the account's queue stays in the history file
    // for the next time it signs in, answers still on their way are ignored.
    void clearSession();

    // A list request or a change is in flight.
    bool isBusy() const { return busy_; }
    const std::optional<QString>& revision() const { return revision_; }

  signals:
    // The text for the status notice; nullopt clears it.
    void messageChanged(const std::optional<QString>& message);
    // A change the service refused, for an alert.
    void refused(const QString& message);
    // The service made a pinboard and hands out a code to share it.
    void invitationReceived(const QString& code);
    // The account's settings differ from these here and no local change waits.
    void settingsReceived(const QVariantMap& settings);
    // The session is about to end: undo steps and open editors belong to it.
    void sessionEnding();
    // An answer was handled: the queue, the list or the session may have changed.
    void answered();

  private:
    // After an answered change: the next change, or the list once all are sent.
    void sendNext();
    void expireSession();
    bool settingsChangeWaiting() const;

    History& history_;
    Session& session_;
    ServiceClient& client_;
    Settings& defaults_;
    bool busy_ = false;
    std::optional<QString> revision_;
};
