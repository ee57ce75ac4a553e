#pragma once
// What an answer of the account service means, whichever request it answers:
// the forms and the sync engine read it the same way.

#include <QString>
#include <QVariantMap>

#include <optional>

enum class Outcome {
    Ok,
    NeedsVerification, // the address must be verified with a mailed code first
    Refused,           // the service said no, and why
    TryLater,          // too many tries, the service is down, or the answer is not one
    Unreachable,       // nothing answered
    SessionExpired,    // the session the request was made in has ended
};

struct ServiceResult {
    Outcome outcome = Outcome::Unreachable;
    // The service's own words, or the transport's when nothing answered;
    // nullopt when there are none.
    std::optional<QString> message;
};

// The answer and status as the client hands them over. A 401 ends a
// session only when the request was made in one; to a sign-in it means a
// wrong password.
ServiceResult ClassifyAnswer(const QVariantMap& answer, int status, bool inSession);
