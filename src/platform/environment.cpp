#include "platform/environment.h"

#include <QRegularExpression>
#include <QUrl>

std::optional<QString> EnvironmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

bool BoolReading(const std::optional<QString>& value) {
    if (!value) return false;
    qsizetype i = 0;
    const QString& s = *value;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) ++i;
    while (i < s.size() && s.at(i) == u'0')
        ++i;
    if (i == s.size()) return false;
    const QChar c = s.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

bool EnvironmentFlag(const char* name) {
    return BoolReading(EnvironmentValue(name));
}

QString BuiltInEndpoint() {
    return QStringLiteral("https://" TAVO_SERVICE_HOST "/api/tavo/");
}

namespace {

// The scheme as written, before any normalisation by the URL parser.
QString writtenScheme(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? QString() : text.left(colon);
}

// The host as written between "//" (and any user info) and the port or path.
QString writtenHost(const QString& text) {
    const qsizetype start = text.indexOf(QStringLiteral("//"));
    if (start < 0) return {};
    QString authority = text.mid(start + 2);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) authority.truncate(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) authority = authority.mid(at + 1);
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0) authority.truncate(colon);
    return authority;
}

} // namespace

bool IsLoopbackEndpoint(const QString& endpoint) {
    const QUrl url(endpoint, QUrl::StrictMode);
    return url.isValid() && url.host() == u"127.0.0.1" && writtenHost(endpoint) == u"127.0.0.1";
}

QString AcceptedEndpoint(const std::optional<QString>& requested) {
    if (!requested) return BuiltInEndpoint();
    const QString& text = *requested;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return BuiltInEndpoint();
    const QString scheme = writtenScheme(text);
    if (scheme == u"https" && url.scheme() == u"https") return text;
    if (scheme == u"http" && url.scheme() == u"http" && IsLoopbackEndpoint(text)) return text;
    return BuiltInEndpoint();
}

std::optional<QString> TestToken(const QString& endpoint, const std::optional<QString>& value) {
    if (!value || value->isEmpty() || !IsLoopbackEndpoint(endpoint)) return std::nullopt;
    return value;
}
