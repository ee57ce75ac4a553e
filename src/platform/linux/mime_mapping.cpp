#include "platform/linux/mime_mapping.h"

#include "platform/pasteboard_types.h"

#include <QMimeData>
#include <QSet>

namespace {

// The MIME types that carry a type identifier, best first.
QStringList mimeTypesFor(const QString& type) {
    using namespace PasteboardType;
    if (type == String)
        return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                QStringLiteral("text/plain")};
    if (type == Rtf) return {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")};
    if (type == Html) return {QStringLiteral("text/html")};
    if (type == Png) return {QStringLiteral("image/png")};
    if (type == Tiff) return {QStringLiteral("image/tiff")};
    if (type == Pdf) return {QStringLiteral("application/pdf")};
    return {};
}

} // namespace

QStringList MimeTypesToRead(const QString& type, const QStringList& offered) {
    // A Qt owner offers every image format and encodes each on request: TIFF
    // is read only from owners that have no PNG.
    if (type == PasteboardType::Tiff && offered.contains(QStringLiteral("image/png"))) return {};
    QStringList present;
    for (const QString& mime : mimeTypesFor(type))
        if (offered.contains(mime)) present.append(mime);
    return present;
}

QStringList MimeTypesOfInterest() {
    QStringList names{Mime::UriList, Mime::GnomeCopiedFiles, Mime::PasswordManagerHint};
    for (const QString& type : PasteboardType::Kept)
        names += mimeTypesFor(type);
    names += PasteboardType::Markers;
    return names;
}

namespace {

QList<QUrl> urlsFromLines(const QList<QByteArray>& lines) {
    QList<QUrl> urls;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) urls.append(url);
    }
    return urls;
}

} // namespace

QList<QUrl> UrlsFromUriList(const QByteArray& data) {
    return urlsFromLines(data.split('\n'));
}

QList<QUrl> UrlsFromGnomeCopiedFiles(const QByteArray& data) {
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty()) lines.removeFirst(); // "copy" or "cut"
    return urlsFromLines(lines);
}

QMimeData* MimeDataForItems(const QList<platform::PasteboardItem>& items, bool concealed) {
    using namespace PasteboardType;
    auto* mime = new QMimeData;
    QList<QByteArray> texts, htmls, urls, files;
    QSet<QString> taken;
    for (const platform::PasteboardItem& item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            const QString& type = it.key();
            if (type == String)
                texts.append(it.value());
            else if (type == Html)
                htmls.append(it.value());
            else if (type == Url)
                urls.append(it.value());
            else if (type == FileUrl)
                files.append(it.value());
            else if (!taken.contains(type)) {
                taken.insert(type);
                const QString target = type == Rtf    ? QStringLiteral("text/rtf")
                                       : type == Png  ? QStringLiteral("image/png")
                                       : type == Tiff ? QStringLiteral("image/tiff")
                                       : type == Pdf  ? QStringLiteral("application/pdf")
                                                      : type;
                mime->setData(target, it.value());
            }
        }
    }
    if (!texts.isEmpty()) {
        const QByteArray text = texts.join('\n');
        mime->setData(QStringLiteral("text/plain;charset=utf-8"), text);
        mime->setData(QStringLiteral("text/plain"), text);
    }
    if (!htmls.isEmpty()) mime->setData(QStringLiteral("text/html"), htmls.join('\n'));
    if (!urls.isEmpty() || !files.isEmpty())
        mime->setData(Mime::UriList, (files + urls).join("\r\n") + "\r\n");
    if (!files.isEmpty()) mime->setData(Mime::GnomeCopiedFiles, "copy\n" + files.join('\n'));
    if (concealed) mime->setData(Mime::PasswordManagerHint, "secret");
    return mime;
}
