#include "links/link_metadata.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <gumbo.h>

#include <memory>

namespace {

constexpr qint64 HtmlLimit = 2 * 1024 * 1024;
constexpr qint64 PictureLimit = 16 * 1024 * 1024;

bool isWeb(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") &&
           !url.host().isEmpty();
}

// A cookie jar that keeps nothing: pages are fetched as a stranger.
class NoCookies : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

QString attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
    return a ? QString::fromUtf8(a->value).trimmed() : QString();
}

QString textOf(const GumboNode* node) {
    QString text;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE)
            text += QString::fromUtf8(n->v.text.text);
        if (n->type != GUMBO_NODE_ELEMENT) continue;
        const GumboVector& children = n->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    return text.simplified();
}

// The area an icon link claims; touch icons without sizes are 180 square.
int iconArea(const GumboElement& link, bool touch) {
    static const QRegularExpression size(QStringLiteral("(\\d+)[xX](\\d+)"));
    int best = 0;
    auto it = size.globalMatch(attribute(link, "sizes"));
    while (it.hasNext()) {
        const auto m = it.next();
        best = std::max(best, m.captured(1).toInt() * m.captured(2).toInt());
    }
    if (best > 0) return best;
    return touch ? 180 * 180 : 16 * 16;
}

} // namespace

PageMetadata ParsePageMetadata(const QByteArray& html, const QUrl& base) {
    PageMetadata page;
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    if (!output) return page;
    QString ogTitle, title;
    int bestIcon = -1;
    auto resolve = [&base](const QString& href) {
        const QUrl url = base.resolved(QUrl(href));
        return isWeb(url) ? url : QUrl();
    };
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_TITLE && title.isEmpty()) {
            title = textOf(node);
        } else if (element.tag == GUMBO_TAG_META) {
            const QString property = attribute(element, "property").isEmpty()
                                         ? attribute(element, "name")
                                         : attribute(element, "property");
            if (property == u"og:title" && ogTitle.isEmpty())
                ogTitle = attribute(element, "content");
            if (property == u"og:image" && page.image.isEmpty())
                page.image = resolve(attribute(element, "content"));
        } else if (element.tag == GUMBO_TAG_LINK) {
            const QStringList rel =
                attribute(element, "rel").toLower().split(u' ', Qt::SkipEmptyParts);
            const bool touch =
                rel.contains(u"apple-touch-icon") || rel.contains(u"apple-touch-icon-precomposed");
            if (touch || rel.contains(u"icon")) {
                const QUrl href = resolve(attribute(element, "href"));
                const int area = iconArea(element, touch);
                if (!href.isEmpty() && area > bestIcon) {
                    bestIcon = area;
                    page.icon = href;
                }
            }
        }
        const GumboVector& children = element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    page.title = ogTitle.isEmpty() ? title : ogTitle;
    return page;
}

WebLinkMetadata::WebLinkMetadata() {
    network_.setCookieJar(new NoCookies(&network_));
    network_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

namespace {

// One fetch: the page, then its icon or picture; ends exactly once.
struct Fetch : std::enable_shared_from_this<Fetch> {
    QNetworkAccessManager* network;
    std::function<void(std::optional<platform::LinkPreview>)> done;
    QTimer deadline;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    platform::LinkPreview preview;
    bool ended = false;
    // This fetch's own handlers on the reply; the reply's other connections
    // are Qt's, and carry an abort to the network thread.
    std::vector<QMetaObject::Connection> listening;

    // Stops the transfer: nothing more is read or handled.
    void drop(QNetworkReply* r) {
        for (const auto& connection : listening)
            QObject::disconnect(connection);
        listening.clear();
        r->abort();
        r->deleteLater();
    }

    void end(std::optional<platform::LinkPreview> result) {
        if (ended) return;
        ended = true;
        deadline.stop();
        QObject::disconnect(&deadline, nullptr, nullptr, nullptr); // lets go of this fetch
        if (reply) drop(reply);
        auto callback = std::move(done);
        callback(std::move(result));
    }

    void get(const QUrl& url, qint64 limit, std::function<void(bool complete)> finished) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                             QNetworkRequest::Manual);
        request.setMaximumRedirectsAllowed(10);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Mozilla/5.0 (X11; Linux) Tavo/" TAVO_VERSION));
        body.clear();
        reply = network->get(request);
        // The network thread stops reading once this much waits unread; without
        // it an endless page fills memory while the main thread is busy.
        reply->setReadBufferSize(limit);
        auto self = shared_from_this();
        listening.push_back(
            QObject::connect(reply, &QNetworkReply::redirected, reply, [self](const QUrl& target) {
                // Stay on the web, and never from https down to http.
                const QUrl current = self->reply->url();
                if (isWeb(target) && !(current.scheme() == u"https" && target.scheme() == u"http"))
                    emit self->reply->redirectAllowed();
                else
                    self->end(std::nullopt);
            }));
        listening.push_back(
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, limit, finished] {
                self->body += self->reply->read(limit - self->body.size());
                if (self->body.size() >= limit) {
                    // Enough: what came so far is all that is read.
                    self->drop(self->reply);
                    finished(true);
                }
            }));
        listening.push_back(
            QObject::connect(reply, &QNetworkReply::finished, reply, [self, limit, finished] {
                QNetworkReply* r = self->reply;
                self->body += r->read(limit - self->body.size());
                r->deleteLater();
                finished(r->error() == QNetworkReply::NoError);
            }));
    }
};

} // namespace

void WebLinkMetadata::fetch(const QUrl& url,
                            std::function<void(std::optional<platform::LinkPreview>)> done) {
    auto fetch = std::make_shared<Fetch>();
    fetch->network = &network_;
    fetch->done = std::move(done);
    if (!isWeb(url)) {
        fetch->end(std::nullopt);
        return;
    }
    fetch->deadline.setSingleShot(true);
    QObject::connect(&fetch->deadline, &QTimer::timeout, [fetch] { fetch->end(std::nullopt); });
    fetch->deadline.start(timeoutMs);
    fetch->get(url, HtmlLimit, [fetch](bool complete) {
        if (fetch->ended) return;
        const QString type =
            fetch->reply ? fetch->reply->header(QNetworkRequest::ContentTypeHeader).toString()
                         : QString();
        if (!complete || !type.contains(u"html", Qt::CaseInsensitive)) {
            fetch->end(std::nullopt);
            return;
        }
        const QUrl finalUrl = fetch->reply->url();
        const PageMetadata page = ParsePageMetadata(fetch->body, finalUrl);
        fetch->preview.title = page.title;
        fetch->preview.url = finalUrl;
        const QUrl picture = page.icon.isEmpty() ? page.image : page.icon;
        if (picture.isEmpty()) {
            fetch->end(fetch->preview);
            return;
        }
        const bool isIcon = !page.icon.isEmpty();
        fetch->get(picture, PictureLimit, [fetch, isIcon](bool pictureComplete) {
            if (fetch->ended) return;
            if (pictureComplete)
                (isIcon ? fetch->preview.icon : fetch->preview.image) = fetch->body;
            fetch->end(fetch->preview);
        });
    });
}
