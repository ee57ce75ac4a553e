#include "reset_page.h"

#include "service.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Checks the shape alone, so a link cut to 42 characters fails without a database read. Whether
// the token was ever issued, or is still valid, only Service::resetPassword can tell.
bool wellFormed(const QString& token) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return shape.match(token).hasMatch();
}

HttpResponse page(const QString& title, const QString& content, int status) {
    const QString html =
        QStringLiteral(
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>%1 – Tavo</title><style>"
            "body{font:16px system-ui,sans-serif;max-width:26em;margin:4em auto;padding:0 1em;"
            "color:#222}h1{font-size:1.4em}label{display:block;margin:1em 0 .3em}"
            "input{width:100%;box-sizing:border-box;padding:.5em;font:inherit}"
            "button{margin-top:1.5em;padding:.5em 1.2em;font:inherit}"
            "</style></head><body><h1>%1</h1>%2</body></html>")
            .arg(title.toHtmlEscaped(), content);
    // The token is in the address: it must not leave in a Referer, sit in a
    // cache, or run inside someone else's frame.
    return {status,
            "text/html; charset=utf-8",
            {{"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                         "form-action 'self'; frame-ancestors 'none'"},
             {"Referrer-Policy", "no-referrer"},
             {"Cache-Control", "no-store"}},
            html.toUtf8(),
            "reset",
            {}};
}

HttpResponse brokenLink() {
    return page(QStringLiteral("This link doesn’t work"),
                QStringLiteral("<p>The link is incomplete, expired or already used. Ask Tavo for "
                               "a new one with “Forgot Password…”.</p>"),
                400);
}

} // namespace

// Asks no Service, so opening the link, or a mail program previewing it, does not use the token
// up. The flip side is that an expired token still gets the form and is refused on submission.
// minlength is only the browser's check; ResetSubmitted repeats it.
HttpResponse ResetForm(const QString& token) {
    if (!wellFormed(token)) return brokenLink();
    return page(
        QStringLiteral("Choose a new password"),
        QStringLiteral("<form method=\"post\" action=\"%1\">"
                       "<input type=\"hidden\" name=\"token\" value=\"%2\">"
                       "<label for=\"password\">New password (at least %3 characters)</label>"
                       "<input id=\"password\" name=\"password\" type=\"password\" minlength=\"%3\""
                       " autocomplete=\"new-password\" required autofocus>"
                       "<label for=\"repeat\">Repeat it</label>"
                       "<input id=\"repeat\" name=\"repeat\" type=\"password\" minlength=\"%3\""
                       " autocomplete=\"new-password\" required>"
                       "<button type=\"submit\">Change Password</button></form>")
            .arg(QLatin1String(ResetPath), token.toHtmlEscaped(),
                 QString::number(ShortestPassword)),
        200);
}

HttpResponse ResetSubmitted(Service& service, const QByteArray& form) {
    // In a form body "+" stands for a space; a real plus arrives as %2B.
    const QUrlQuery fields(QString::fromLatin1(QByteArray(form).replace('+', "%20")));
    // A missing field reads as an empty string, which the checks below turn away like a wrong one.
    auto field = [&](const char* name) {
        return fields.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    const QString token = field("token");
    const QString password = field("password");
    if (!wellFormed(token)) return brokenLink();
    // Checked before the service is called, so a typing mistake does not cost the token and going
    // back to the form works.
    if (password != field("repeat") || password.size() < ShortestPassword)
        return page(QStringLiteral("The passwords differ"),
                    QStringLiteral("<p>Both fields need the same password of at least %1 "
                                   "characters. Go back and type them again.</p>")
                        .arg(ShortestPassword),
                    400);
    switch (service.resetPassword(token, password)) {
    // The length was checked above, so a refusal here concerns the token.
    case Service::Reset::Refused:
        return brokenLink();
    case Service::Reset::Failed:
        return page(QStringLiteral("Try again in a moment"),
                    QStringLiteral("<p>Tavo’s server is busy and your password is not changed "
                                   "yet. Go back and send the form again.</p>"),
                    503);
    case Service::Reset::Changed:
        break;
    }
    return page(QStringLiteral("Your password is changed"),
                QStringLiteral("<p>Sign in to Tavo with your new password.</p>"), 200);
}
