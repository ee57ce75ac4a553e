#include "sync/service_outcome.h"

#include "history/record.h"

namespace {

Outcome outcome(const QVariantMap& answer, int status, bool inSession) {
    if (status == 0) return Outcome::Unreachable;
    if (status == 401 && inSession) return Outcome::SessionExpired;
    if (status == 429 || status >= 500) return Outcome::TryLater;
    if (status >= 400) return Outcome::Refused;
    // A redirect is never followed: whatever it points at is no answer.
    if (status < 200 || status >= 300) return Outcome::TryLater;
    if (BoolValue(answer, Key::VerificationRequired).value_or(false))
        return Outcome::NeedsVerification;
    return Outcome::Ok;
}

} // namespace

ServiceResult ClassifyAnswer(const QVariantMap& answer, int status, bool inSession) {
    return {outcome(answer, status, inSession), StringValue(answer, Key::Error)};
}
