#include "sync/sync_engine.h"

#include "history/clip_record.h"
#include "history/history.h"
#include "history/record.h"
#include "history/record_json.h"
#include "sync/account_settings.h"
#include "sync/service_client.h"
#include "sync/service_outcome.h"
#include "sync/session.h"

SyncEngine::SyncEngine(History& history, Session& session, ServiceClient& client,
                       Settings& defaults, QObject* parent)
    : QObject(parent), history_(history), session_(session), client_(client), defaults_(defaults) {}

bool SyncEngine::settingsChangeWaiting() const {
    const QVariantList& pending = history_.pending();
    return std::any_of(pending.begin(), pending.end(), [](const QVariant& change) {
        return StringValue(change.toMap(), Key::Action) == Action::SaveSettings;
    });
}

void SyncEngine::poll() {
    if (!session_.isSignedIn()) {
        history_.expire();
        return;
    }
    if (busy_) return;
    if (!history_.pending().isEmpty()) {
        flush();
        return;
    }
    busy_ = true;
    const quint64 version = history_.version();
    client_.request({{Key::Action, Action::List}, {Key::Revision, revision_.value_or(QString())}},
                    [this, version](const QVariantMap& answer, int status) {
                        if (history_.version() != version) return;
                        busy_ = false;
                        if (ClassifyAnswer(answer, status, true).outcome ==
                            Outcome::SessionExpired) {
                            expireSession();
                        } else if (const auto revision = StringValue(answer, Key::Revision)) {
                            revision_ = revision;
                            // A list with something other than clips in it is
                            // no list: the history stays as it was.
                            const auto list = AsArray(answer.value(Key::Objects));
                            const auto objects = list ? ClipsFromRecords(*list) : std::nullopt;
                            if (objects && *objects != history_.clips())
                                history_.showAccountHistory(*objects);
                            emit messageChanged(std::nullopt);
                            if (!settingsChangeWaiting()) {
                                const QVariant settings = answer.value(Key::Settings);
                                const QVariantMap local = AccountSettings(defaults_);
                                // Compared as the service sees them: a list of names here is a
                                // string list, there a list of values.
                                if (const auto received = AsMap(settings);
                                    received && JsonData(*received) != JsonData(local))
                                    emit settingsReceived(*received);
                                else if (settings.typeId() == QMetaType::Nullptr)
                                    history_.enqueue({{Key::Action, Action::SaveSettings},
                                                      {Key::Settings, local}});
                            }
                            history_.expire();
                        } else {
                            emit messageChanged(StringValue(answer, Key::Error));
                        }
                        emit answered();
                        flush();
                    });
}

void SyncEngine::flush() {
    if (busy_ || !session_.isSignedIn() || history_.pending().isEmpty()) return;
    busy_ = true;
    const quint64 version = history_.version();
    QVariantMap change = history_.pending().first().toMap();
    const bool merging = BoolValue(change, Key::LocalMerge).value_or(false);
    change.remove(Key::LocalMerge);
    client_.request(change, [this, version, merging](const QVariantMap& answer, int status) {
        if (history_.version() != version) return;
        busy_ = false;
        const ServiceResult result = ClassifyAnswer(answer, status, true);
        const auto code = StringValue(answer, Key::Code);
        if (result.outcome == Outcome::SessionExpired) {
            expireSession();
        } else if (result.outcome == Outcome::Ok &&
                   (BoolValue(answer, Key::Ok).value_or(false) || code)) {
            history_.dropOldestChange();
            if (code) emit invitationReceived(*code);
            sendNext();
        } else if (result.outcome == Outcome::Refused && !merging) {
            history_.dropOldestChange();
            // The next list comes whole, so the refused change leaves the shelf too.
            revision_.reset();
            emit refused(
                result.message.value_or(QStringLiteral("The server rejected the change.")));
            sendNext();
        } else {
            // Kept at the head of the queue; the next poll tries again.
            emit messageChanged(
                result.message.value_or(QStringLiteral("Tavo couldn’t sync. It will try again.")));
        }
        emit answered();
    });
}

void SyncEngine::sendNext() {
    if (history_.pending().isEmpty())
        poll();
    else
        flush();
}

void SyncEngine::expireSession() {
    clearSession();
    emit messageChanged(QStringLiteral("Your session expired. Sign in again."));
}

void SyncEngine::resumeAccountHistory() {
    if (history_.resumeAccount()) return;
    clearSession();
    emit messageChanged(
        QStringLiteral("Tavo couldn’t save the local history merge. Sign in again to retry."));
}

void SyncEngine::clearSession() {
    busy_ = false;
    revision_.reset();
    session_.clear();
    // Leaving the account moves the history's version and empties its queue
    // in memory; the file keeps the queue.
    history_.setAccount(std::nullopt);
    emit sessionEnding();
    history_.showGuestHistory();
    // Only now: a poll that runs while the keychain answers finds the guest history.
    session_.keep();
}
