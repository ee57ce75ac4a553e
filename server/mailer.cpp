/*
 * Builds a plain-text mail and either saves it as a file in a folder or delivers it over SMTP with
 * libcurl. The two factories decide which: an empty SMTP address means the folder. Both ways carry
 * the same text, made anew for each send. A delivery blocks its caller until libcurl is done or
 * times out, and its outcome is only a bool, with the reason printed to stderr.
 */
#include "mailer.h"

#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QSaveFile>
#include <QUuid>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A header value on one line: a line break in an address would start a new header.
QString headerValue(QString value) {
    return value.replace(u'\r', u' ').replace(u'\n', u' ');
}

// Pure ASCII passes unchanged, other text becomes a single Base64 word: "é" is the bytes C3 A9 and
// gives =?UTF-8?B?w6k=?=.
QByteArray encodedWord(const QString& text) {
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray message(const QString& from, const QString& to, const QString& subject,
                   const QString& body) {
    // The part after the first @ names the Message-ID's domain; a sender that ends in @ has none
    // and falls back to localhost.
    const QString domain =
        from.section(u'@', 1).isEmpty() ? QStringLiteral("localhost") : from.section(u'@', 1);
    return "From: Tavo <" + headerValue(from).toUtf8() + ">\r\nTo: <" + headerValue(to).toUtf8() +
           ">\r\nSubject: " + encodedWord(headerValue(subject)) +
           "\r\nDate: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() +
           "\r\nMessage-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
           '@' + headerValue(domain).toUtf8() +
           ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" +
           body.toUtf8() + "\r\n";
}

bool onThisComputer(const QUrl& server) {
    const QString host = server.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

// Hands the message to libcurl piece by piece.
struct Upload {
    // A reference, so the text must outlive the transfer that reads it.
    const QByteArray& data;
    qsizetype sent = 0;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* state) {
    auto* upload = static_cast<Upload*>(state);
    // Never more than libcurl's buffer holds or the message has left. Once all is sent this is 0,
    // which libcurl takes as the end of the mail.
    const size_t part = std::min(size * count, size_t(upload->data.size() - upload->sent));
    std::memcpy(buffer, upload->data.constData() + upload->sent, part);
    upload->sent += qsizetype(part);
    return part;
}

} // namespace

Mailer Mailer::toFolder(QString outbox) {
    Mailer mailer;
    mailer.outbox_ = std::move(outbox);
    mailer.from_ = QStringLiteral("tavo-server@localhost");
    return mailer;
}

// Returns what to tell the operator, or nullopt when both values can be used. viaSmtp() does not
// repeat these checks.
std::optional<QString> Mailer::checkSmtp(const QUrl& server, const QString& from) {
    if (!server.isValid() || server.host().isEmpty() ||
        (server.scheme() != u"smtp" && server.scheme() != u"smtps"))
        return QStringLiteral("give the mail server as smtp://host:port or smtps://host:port");
    if (!server.password().isEmpty())
        return QStringLiteral("put the mail server's password in TAVO_SMTP_PASSWORD, not in the "
                              "address, where every user of this computer could read it");
    // The sender is put between angle brackets in the From header and in the SMTP envelope, so a
    // bracket or line break of its own would break both.
    if (!from.contains(u'@') || from.contains(u'<') || from.contains(u'>') ||
        from != headerValue(from))
        return QStringLiteral("give the sender's address with --mail-from");
    return std::nullopt;
}

Mailer Mailer::viaSmtp(QUrl server, QString from, QString password) {
    Mailer mailer;
    mailer.smtp_ = std::move(server);
    mailer.from_ = std::move(from);
    mailer.password_ = std::move(password);
    return mailer;
}

bool Mailer::send(const QString& to, const QString& subject, const QString& body) {
    const QByteArray text = message(from_, to, subject, body);
    return smtp_.isEmpty() ? writeToFolder(text) : deliver(to, text);
}

bool Mailer::writeToFolder(const QByteArray& text) {
    // Only a folder made here is closed to other users; one that already exists keeps its
    // permissions.
    if (!QDir(outbox_).exists() &&
        (!QDir().mkpath(outbox_) ||
         !QFile::setPermissions(outbox_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)))
        return false;
    // The UTC time makes names sort by age, and eight hex digits of a random UUID keep apart
    // messages of the same millisecond.
    const QString name =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + u'-' +
        QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".eml");
    QSaveFile file(QDir(outbox_).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Set before the text is written, so that its contents are never in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    // QSaveFile remembers a failed write and then refuses to commit, so this one result covers
    // both; the final name appears only with the whole message.
    return file.commit();
}

bool Mailer::deliver(const QString& to, const QByteArray& text) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl) return false;
    QUrl address = smtp_;
    // The user name leaves the URL and is given to libcurl on its own below, decoded: a%40b in the
    // address logs in as a@b.
    address.setUserInfo(QString());
    const QByteArray url = address.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray user = smtp_.userName(QUrl::FullyDecoded).toUtf8();
    const QByteArray password = password_.toUtf8();
    const QByteArray sender = '<' + from_.toUtf8() + '>';
    const QByteArray recipient = '<' + headerValue(to).toUtf8() + '>';
    // libcurl does not copy this list, so it has to live until the transfer is over.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
        curl_slist_append(nullptr, recipient.constData()), curl_slist_free_all);
    Upload upload{text};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Without a user name in the address no login is set up, and the password goes unused.
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // A password or a code must never cross the network in the clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(onThisComputer(smtp_) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its timeouts, which is needed as the outbox sends from
    // a thread of its own.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    // Seconds for the whole transfer, the 10 for connecting included.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK)
        std::fprintf(stderr, "tavo-server: the mail server did not take a message: %s\n",
                     curl_easy_strerror(result));
    return result == CURLE_OK;
}
