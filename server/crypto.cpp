/*
 * Makes, hashes and compares the account service's secrets, with libsodium for passwords and
 * randomness and Qt for SHA-256. InitCrypto has to succeed before the others are used.
 */
#include "crypto.h"

#include <QCryptographicHash>

#include <sodium.h>

bool InitCrypto() {
    // sodium_init returns 0 the first time and 1 when already done, so repeated calls also
    // succeed.
    return sodium_init() >= 0;
}

std::optional<QByteArray> HashPassword(const QString& password) {
    const QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt; // out of memory
    return QByteArray(hash);
}

bool VerifyPassword(const QString& password, const QByteArray& hash) {
    const QByteArray bytes = password.toUtf8();
    // HashPassword's result stops before the terminating zero, which libsodium needs to find the
    // end of the string.
    const QByteArray terminated = hash + '\0';
    return crypto_pwhash_str_verify(terminated.constData(), bytes.constData(),
                                    quint64(bytes.size())) == 0;
}

QString NewToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    // 32 bytes become 43 characters once the padding is dropped.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SecretHash(const QString& secret) {
    return QString::fromLatin1(
        QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

QString randomText(int length, QLatin1StringView alphabet) {
    QString text;
    // randombytes_uniform keeps each character equally likely, which a plain remainder would not
    // for 31 letters.
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet.at(qsizetype(randombytes_uniform(quint32(alphabet.size())))));
    return text;
}

} // namespace

QString NewCode() {
    return randomText(8, QLatin1StringView("0123456789"));
}

QString NewInvitationCode() {
    return randomText(8, InvitationAlphabet);
}

bool SameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toLatin1(), y = b.toLatin1();
    // The sizes must match first, because sodium_memcmp reads x.size() bytes from both.
    return x.size() == y.size() &&
           sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}
