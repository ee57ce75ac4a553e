// libFuzzer entry for the reader of a linked page's metadata: any HTML gives
// a title and addresses or nothing, without a crash or undefined behaviour,
// and every address it gives is one on the web, never a file or a script.

#include "links/link_metadata.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool onTheWeb(const QUrl& url) {
    return url.isEmpty() ||
           (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
            !url.host().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray html(reinterpret_cast<const char*>(data), qsizetype(size));
    const PageMetadata page =
        ParsePageMetadata(html, QUrl(QStringLiteral("https://example.org/blog/post.html")));
    if (!onTheWeb(page.icon) || !onTheWeb(page.image)) std::abort();
    return 0;
}
