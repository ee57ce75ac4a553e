#include "sync/account_service.h"

#include "history/record.h"
#include "sync/service_client.h"

namespace {

// Asked without a session: a 401 is a wrong password, not an ended session.
ServiceResult signedOutResult(const QVariantMap& answer, int status) {
    return ClassifyAnswer(answer, status, false);
}

// An answer that says it worked but lacks what it should carry is no answer.
ServiceResult expecting(ServiceResult result, bool carried) {
    if (result.outcome == Outcome::Ok && !carried) result.outcome = Outcome::TryLater;
    return result;
}

} // namespace

void AccountService::authenticate(const QString& action, const QString& email,
                                  const QString& password, SignedIn done) {
    client_.request({{Key::Action, action}, {Key::Email, email}, {Key::Password, password}},
                    [email, done](const QVariantMap& answer, int status) {
                        const auto token = StringValue(answer, Key::Token);
                        SignInResult result{
                            expecting(signedOutResult(answer, status), token.has_value()), {}, {}};
                        if (result.outcome == Outcome::Ok) {
                            result.token = *token;
                            result.email = StringValue(answer, Key::Email);
                        } else if (result.outcome == Outcome::NeedsVerification) {
                            result.email = StringValue(answer, Key::Email).value_or(email);
                        }
                        done(result);
                    });
}

void AccountService::signIn(const QString& email, const QString& password, SignedIn done) {
    authenticate(Action::Login, email, password, std::move(done));
}

void AccountService::createAccount(const QString& email, const QString& password, SignedIn done) {
    authenticate(Action::Register, email, password, std::move(done));
}

void AccountService::verify(const QString& email, const QString& password, const QString& code,
                            Done done) {
    client_.request({{Key::Action, Action::VerifyEmail},
                     {Key::Email, email},
                     {Key::Password, password},
                     {Key::Code, code}},
                    [done](const QVariantMap& answer, int status) {
                        done(expecting(signedOutResult(answer, status),
                                       BoolValue(answer, Key::Verified).value_or(false)));
                    });
}

void AccountService::requestReset(const QString& email, Done done) {
    client_.request({{Key::Action, Action::RequestPasswordReset}, {Key::Email, email}},
                    [done](const QVariantMap& answer, int status) {
                        done(expecting(signedOutResult(answer, status),
                                       BoolValue(answer, Key::Ok).value_or(false)));
                    });
}

void AccountService::changePassword(const QString& current, const QString& fresh, Done done) {
    client_.request({{Key::Action, Action::ChangePassword},
                     {Key::Password, current},
                     {Key::NewPassword, fresh}},
                    [done](const QVariantMap& answer, int status) {
                        done(expecting(ClassifyAnswer(answer, status, true),
                                       BoolValue(answer, Key::Ok).value_or(false)));
                    });
}

void AccountService::deleteAccount(const QString& password, Done done) {
    client_.request({{Key::Action, Action::DeleteAccount}, {Key::Password, password}},
                    [done](const QVariantMap& answer, int status) {
                        done(expecting(ClassifyAnswer(answer, status, true),
                                       BoolValue(answer, Key::Ok).value_or(false)));
                    });
}

void AccountService::signOut() {
    client_.request({{Key::Action, Action::Logout}}, [](const QVariantMap&, int) {});
}
