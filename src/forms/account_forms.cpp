#include "forms/account_forms.h"

#include "forms/tavo_form.h"
#include "history/capture.h"
#include "history/history.h"
#include "sync/account_service.h"
#include "sync/session.h"
#include "sync/sync_engine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

QLabel* secondaryLabel(const QString& text, int size) {
    QLabel* label = FormLabel(text, size, QFont::Normal);
    // A palette role instead of a fixed colour, so the label follows the desktop's theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* errorLabel(const QString& text) {
    QLabel* label = FormLabel(text, 12, QFont::Medium);
    // Works on a copy of the label's palette and changes only WindowText, the role a label draws
    // its text in.
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xe0, 0x2b, 0x27));
    label->setPalette(red);
    return label;
}

QLineEdit* field(const QString& text, const QString& placeholder, const QString& name) {
    auto* edit = new QLineEdit(text);
    edit->setPlaceholderText(placeholder);
    // Screen readers announce this name. The password field on the sign-in form has an empty
    // placeholder, so nothing else on the field itself names it.
    edit->setAccessibleName(name);
    return edit;
}

// For addresses and codes, where spaces around the text come from pasting or typing. The password
// is read without this, since a space can be part of it.
QString typed(const QLineEdit* edit) {
    return edit->text().trimmed();
}

// A button drawn as a link, which ends the form with this result.
QPushButton* linkButton(const QString& title, TavoForm& form, int result) {
    auto* link = new QPushButton(title);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none;"
                                       " padding: 0; text-align: left; }"));
    QObject::connect(link, &QPushButton::clicked, &form, [&form, result] { form.finish(result); });
    return link;
}

QLineEdit* passwordField(const QString& name) {
    QLineEdit* edit = field(QString(), name, name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

AccountForms::AccountForms(Session& session, AccountService& service, SyncEngine& sync,
                           History& history, Capture& capture, QIcon icon, QObject* parent)
    : QObject(parent), session_(session), service_(service), sync_(sync), history_(history),
      capture_(capture), icon_(std::move(icon)) {}

// One argument drives both the flag and the notice: a text marks the start of a request, nullopt
// its end.
void AccountForms::setBusy(const std::optional<QString>& message) {
    busy_ = message.has_value();
    emit busyMessage(message);
}

void AccountForms::account() {
    if (!session_.isSignedIn()) {
        accountFormCreating(false, session_.email(), std::nullopt);
        return;
    }
    emit formShowing();
    TavoForm panel(QStringLiteral("Tavo Account"), QString(), 420);
    const QString email = session_.email().value_or(QString());
    panel.addRow(
        FormLabel(email.isEmpty() ? QStringLiteral("Signed in") : email, 18, QFont::DemiBold),
        true);
    panel.addRow(FormLabel(history_.pending().isEmpty()
                               ? QStringLiteral("Clipboard history sync is active.")
                               : QStringLiteral("Changes waiting to sync will resume when you "
                                                "sign back in to this account."),
                           13, QFont::Normal),
                 true);
    panel.addRow(linkButton(QStringLiteral("Change Password…"), panel, FormResultBase + 2), false);
    panel.addRow(linkButton(QStringLiteral("Delete Account…"), panel, FormResultBase + 3), false);
    const int chosen = panel.runWithButtons({QStringLiteral("Done"), QStringLiteral("Sign Out")});
    if (chosen == FormResultBase + 2) return changePassword();
    if (chosen == FormResultBase + 3) return deleteAccount();
    if (chosen != FormResultBase + 1) return;
    TavoForm confirm(QStringLiteral("Sign out of Tavo?"),
                     QStringLiteral("Your synced clipboard history will be hidden on this "
                                    "computer until you sign in again."),
                     420);
    confirm.destructiveButtonTitle = QStringLiteral("Sign Out");
    if (confirm.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Sign Out")}) !=
        FormResultBase + 1)
        return;
    // The request leaves with the old token; the session ends here without
    // waiting for its answer.
    service_.signOut();
    sync_.clearSession();
}

void AccountForms::accountFormCreating(bool creating, const std::optional<QString>& email,
                                       const std::optional<QString>& error) {
    if (busy_) return;
    emit formShowing();
    TavoForm form(QStringLiteral("Tavo Account"), QString(), 420);
    auto* icon = new QLabel;
    icon->setPixmap(icon_.pixmap(54, 54));
    form.addRow(icon, false);
    form.addRow(FormLabel(creating ? QStringLiteral("Create your account")
                                   : QStringLiteral("Sign in to Tavo"),
                          24, QFont::DemiBold),
                true);
    QLabel* pitch = secondaryLabel(
        QStringLiteral("Sync your clipboard history and pinboards across your computers."), 13);
    form.addRow(pitch, true);
    form.setSpacingAfter(pitch, 18);
    QLabel* addressTitle = FormLabel(QStringLiteral("Email address"), 13, QFont::DemiBold);
    form.addRow(addressTitle, true);
    form.setSpacingAfter(addressTitle, 4);
    QLineEdit* address = field(email.value_or(QString()), QStringLiteral("name@example.com"),
                               QStringLiteral("Email address"));
    form.addRow(address, true);
    QLabel* passwordTitle = FormLabel(QStringLiteral("Password"), 13, QFont::DemiBold);
    form.addRow(passwordTitle, true);
    form.setSpacingAfter(passwordTitle, 4);
    QLineEdit* password = field(QString(), QString(), QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    form.addRow(password, true);
    QWidget::setTabOrder(address, password);
    if (creating)
        form.addRow(secondaryLabel(QStringLiteral("Passwords must be at least 12 characters"), 12),
                    true);
    if (error && !error->isEmpty()) form.addRow(errorLabel(*error), true);
    if (!creating) {
        form.addRow(linkButton(QStringLiteral("Forgotten Password"), form, FormResultBase + 3),
                    false);
    }
    (email && !email->isEmpty() ? password : address)->setFocus();

    const int result = form.runWithButtons(
        creating ? QStringList{QStringLiteral("Create Account"), QStringLiteral("Back to Sign In"),
                               QStringLiteral("Cancel")}
                 : QStringList{QStringLiteral("Sign In"), QStringLiteral("Create Account…"),
                               QStringLiteral("Cancel")});
    const QString trimmed = typed(address);
    // The current run must end before the form comes back.
    auto again = [this, trimmed](bool mode, const std::optional<QString>& why) {
        QTimer::singleShot(0, this,
                           [this, mode, trimmed, why] { accountFormCreating(mode, trimmed, why); });
    };
    if (result == FormResultBase) {
        const QString secret = password->text();
        password->clear();
        if (!trimmed.isEmpty() && !secret.isEmpty())
            authenticateEmail(trimmed, secret, creating);
        else
            again(creating, QStringLiteral("Enter your email address and password."));
    } else if (result == FormResultBase + 1) {
        again(!creating, std::nullopt);
    } else if (result == FormResultBase + 3) {
        requestPasswordResetFor(trimmed);
    }
}

void AccountForms::authenticateEmail(const QString& email, const QString& password, bool creating) {
    setBusy(creating ? QStringLiteral("Creating account…") : QStringLiteral("Signing in…"));
    // Captures by value, since the service may answer after this method has returned. The password
    // is kept for the case where the address must be verified first and the sign-in repeated.
    auto show = [this, email, password, creating](const SignInResult& result) {
        // Comes first, because accountFormCreating() returns at once while busy_ is set and the
        // reason for a failure would never be shown.
        setBusy(std::nullopt);
        // The address the service reports is preferred to the typed one, which is used only when
        // the answer has none.
        if (result.outcome == Outcome::NeedsVerification)
            verifyAddress(result.email.value_or(email), password, std::nullopt);
        else if (result.outcome == Outcome::Ok)
            beginSession(result.token, result.email);
        else
            accountFormCreating(
                creating, email,
                result.outcome == Outcome::Unreachable
                    ? QStringLiteral("Couldn’t reach Tavo. Check your connection and try again.")
                    : result.message.value_or(QStringLiteral("Couldn’t sign in. Try again.")));
    };
    if (creating)
        service_.createAccount(email, password, show);
    else
        service_.signIn(email, password, show);
}

void AccountForms::beginSession(const QString& token, const std::optional<QString>& email) {
    // Another account's session, queue and history make way first.
    if (session_.isSignedIn() && session_.email() != email) sync_.clearSession();
    session_.signIn(token, email);
    // Whatever is on the clipboard now belongs to no account.
    capture_.noteOwnWrite();
    history_.setAccount(session_.accountStorageKey());
    sync_.resumeAccountHistory();
    // Kept once the history is the account's: the keychain lets the event loop
    // run, and a poll answered before the switch would be undone by it.
    if (session_.isSignedIn()) {
        const platform::KeychainStore kept = session_.keep();
        if (kept == platform::KeychainStore::NoKeyring)
            emit alert(QStringLiteral(
                "Tavo can’t keep you signed in after it quits: no keyring is running to hold "
                "your session. Install one, such as gnome-keyring, or KeePassXC with its Secret "
                "Service turned on, and have it start with your desktop."));
        else if (kept == platform::KeychainStore::Failed)
            emit alert(QStringLiteral("Tavo couldn’t store your session in the keyring, so you’ll "
                                      "have to sign in again after Tavo quits. Unlock the "
                                      "keyring, then sign in again to keep it."));
    }
    sync_.poll();
    emit signedIn();
}

void AccountForms::verifyAddress(const QString& address, const QString& password,
                                 const std::optional<QString>& error) {
    emit formShowing();
    TavoForm form(QStringLiteral("Verify your email"),
                  QStringLiteral("Enter the eight-digit code sent to %1.").arg(address), 420);
    QLineEdit* code =
        field(QString(), QStringLiteral("Verification code"), QStringLiteral("Verification code"));
    form.addRow(code, true);
    if (error && !error->isEmpty()) form.addRow(errorLabel(*error), true);
    code->setFocus();
    const int result = form.runWithButtons(
        {QStringLiteral("Verify Email"), QStringLiteral("Resend Code"), QStringLiteral("Cancel")});
    // Resending has no request of its own here. It signs in once more with the same address and
    // password, and as long as the service answers NeedsVerification, that leads back to this
    // form.
    if (result == FormResultBase + 1) {
        authenticateEmail(address, password, false);
        return;
    }
    if (result != FormResultBase) return;
    // Set directly and not through setBusy(), so no status notice appears while the code is
    // checked.
    busy_ = true;
    service_.verify(
        address, password, typed(code), [this, address, password](const ServiceResult& result) {
            busy_ = false;
            // Verifying yields no token, so a normal sign-in follows to obtain the session. After
            // a failure the form opens again with the reason and an empty code field.
            if (result.outcome == Outcome::Ok)
                authenticateEmail(address, password, false);
            else
                verifyAddress(address, password,
                              result.message.value_or(
                                  QStringLiteral("Couldn’t verify this code. Try again.")));
        });
}

void AccountForms::changePassword(const std::optional<QString>& error) {
    emit formShowing();
    TavoForm form(QStringLiteral("Change Password"),
                  QStringLiteral("Other computers signed in to this account will have to sign in "
                                 "again with the new password."),
                  420);
    QLineEdit* current = passwordField(QStringLiteral("Current password"));
    QLineEdit* fresh = passwordField(QStringLiteral("New password"));
    form.addRow(current, true);
    form.addRow(fresh, true);
    form.addRow(secondaryLabel(QStringLiteral("Passwords must be at least 12 characters"), 12),
                true);
    if (error && !error->isEmpty()) form.addRow(errorLabel(*error), true);
    current->setFocus();
    if (form.runWithButtons({QStringLiteral("Change Password"), QStringLiteral("Cancel")}) !=
        FormResultBase)
        return;
    // Passwords are taken as typed: a space may be part of one.
    setBusy(QStringLiteral("Changing the password…"));
    service_.changePassword(current->text(), fresh->text(), [this](const ServiceResult& result) {
        setBusy(std::nullopt);
        if (result.outcome == Outcome::Ok)
            emit alert(QStringLiteral("Your password is changed."));
        else
            changePassword(result.message.value_or(
                QStringLiteral("Couldn’t change the password. Try again.")));
    });
}

void AccountForms::deleteAccount(const std::optional<QString>& error) {
    emit formShowing();
    TavoForm form(QStringLiteral("Delete your Tavo account?"),
                  QStringLiteral("This deletes %1 and everything it keeps on Tavo’s server: the "
                                 "synced clipboard history, the settings, and the pinboards you "
                                 "own with their clips, for every member. Every computer is "
                                 "signed out. This cannot be undone.")
                      .arg(session_.email().value_or(QStringLiteral("the account"))),
                  420);
    QLineEdit* password = passwordField(QStringLiteral("Password"));
    form.addRow(password, true);
    if (error && !error->isEmpty()) form.addRow(errorLabel(*error), true);
    password->setFocus();
    form.destructiveButtonTitle = QStringLiteral("Delete Account");
    if (form.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Delete Account")}) !=
        FormResultBase + 1)
        return;
    setBusy(QStringLiteral("Deleting the account…"));
    service_.deleteAccount(password->text(), [this](const ServiceResult& result) {
        setBusy(std::nullopt);
        if (result.outcome == Outcome::Ok) {
            sync_.clearSession();
            emit alert(QStringLiteral("Your Tavo account is deleted."));
        } else {
            deleteAccount(
                result.message.value_or(QStringLiteral("Couldn’t delete the account. Try again.")));
        }
    });
}

void AccountForms::requestPasswordResetFor(const std::optional<QString>& email) {
    emit formShowing();
    TavoForm form(QStringLiteral("Forgotten Password"),
                  QStringLiteral("Enter the email address you use for Tavo."), 420);
    // Filled with whatever address was typed in the sign-in form, and can still be changed.
    QLineEdit* address = field(email.value_or(QString()), QStringLiteral("Email address"),
                               QStringLiteral("Email address"));
    form.addRow(address, true);
    address->setFocus();
    if (form.runWithButtons({QStringLiteral("Send Reset Link"), QStringLiteral("Cancel")}) !=
        FormResultBase)
        return;
    // Blocks the sign-in form until the answer arrives, again without a status notice.
    busy_ = true;
    service_.requestReset(typed(address), [this](const ServiceResult& result) {
        busy_ = false;
        // The answer is told through the alert signal, and no form comes back. On success the text
        // is conditional, so it doesn't tell the user whether the address has an account.
        if (result.outcome == Outcome::Ok)
            emit alert(QStringLiteral("If a verified Tavo account uses this email address, "
                                      "you’ll receive a link to reset your password."));
        else
            emit alert(result.message.value_or(
                QStringLiteral("Couldn’t request a reset link. Try again.")));
    });
}
