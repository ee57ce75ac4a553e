#pragma once

#include "platform/platform.h"

#include <QNetworkAccessManager>

// What a page's HTML says about itself.
struct PageMetadata {
    QString title; // og:title, else <title>
    QUrl icon;     // the largest touch icon or icon
    QUrl image;    // og:image
};

// Reads page metadata with a real HTML parser; relative addresses are resolved
// against base, and only http and https addresses are kept.
PageMetadata ParsePageMetadata(const QByteArray& html, const QUrl& base);

// Fetches pages anonymously (no cookies, no cache, no credentials), follows
// redirects that stay on http(s) without downgrading, reads at most 2 MiB of
// HTML and gives up after 12 s.
class WebLinkMetadata : public platform::LinkMetadata {
  public:
    WebLinkMetadata();
    void fetch(const QUrl& url,
               std::function<void(std::optional<platform::LinkPreview>)> done) override;

    // Limits, adjustable for tests.
    int timeoutMs = 12000;

  private:
    QNetworkAccessManager network_;
};
