#pragma once
// Secrets of the account service: password hashes (Argon2id), session and
// reset tokens, verification codes. Only hashes of tokens are ever stored.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// Whether libsodium is ready; false means the service must not start.
bool InitCrypto();

// An Argon2id hash string of the password, with its own salt and cost.
std::optional<QByteArray> HashPassword(const QString& password);
// Whether the password matches the hash string, in constant time.
bool VerifyPassword(const QString& password, const QByteArray& hash);

// 256 random bits, URL-safe Base64 without padding.
QString NewToken();
// What is stored of a token or code: SHA-256, lower-case hexadecimal.
QString SecretHash(const QString& secret);
// Eight random decimal digits.
QString NewCode();
// Eight random characters a person can read out and type without mistaking
// one for another: no 0/O, 1/I/L.
QString NewInvitationCode();
inline constexpr QLatin1StringView InvitationAlphabet("23456789ABCDEFGHJKMNPQRSTUVWXYZ");
// Equality of two hashes that takes the same time wherever they differ.
bool SameSecret(const QString& a, const QString& b);
