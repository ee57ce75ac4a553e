#pragma once
// The account service's protocol names: the JSON keys of its requests and
// answers, and the actions a request names. Tavo and tavo-server both take
// them from here, so the two sides cannot spell one differently.

#include <QString>

namespace Key {
inline const QString Action = QStringLiteral("action");
// A change names its clip and board as the clip itself does.
inline const QString Id = QStringLiteral("id");
inline const QString Board = QStringLiteral("board");
inline const QString Value = QStringLiteral("value");
inline const QString Settings = QStringLiteral("settings");
inline const QString Revision = QStringLiteral("revision");
inline const QString Objects = QStringLiteral("objects");
inline const QString Ok = QStringLiteral("ok");
inline const QString Code = QStringLiteral("code");
inline const QString Error = QStringLiteral("error");
inline const QString Email = QStringLiteral("email");
inline const QString Password = QStringLiteral("password");
inline const QString NewPassword = QStringLiteral("newPassword");
inline const QString Token = QStringLiteral("token");
inline const QString VerificationRequired = QStringLiteral("verificationRequired");
inline const QString Verified = QStringLiteral("verified");
} // namespace Key

namespace Action {
inline const QString Save = QStringLiteral("save");
inline const QString Delete = QStringLiteral("delete");
inline const QString SaveSettings = QStringLiteral("saveSettings");
inline const QString List = QStringLiteral("list");
inline const QString Login = QStringLiteral("login");
inline const QString Register = QStringLiteral("register");
inline const QString VerifyEmail = QStringLiteral("verifyEmail");
inline const QString RequestPasswordReset = QStringLiteral("requestPasswordReset");
inline const QString Logout = QStringLiteral("logout");
// Signed in, with the account's password.
inline const QString ChangePassword = QStringLiteral("changePassword");
inline const QString DeleteAccount = QStringLiteral("deleteAccount");
} // namespace Action
