#include "platform/linux/clipboard.h"

#include "platform/linux/mime_mapping.h"
#include "platform/pasteboard_types.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Qt waits 5 s for an owner's answer; a read that took this long was a time-out.
constexpr qint64 OwnerTimeoutMs = 4500;

// Selection-protocol targets that are not formats.
const QStringList ProtocolTargets = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                     QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS")};

} // namespace

LinuxClipboard::LinuxClipboard() {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                // Tavo's own writes are counted once, where they are made.
                if (mode != QClipboard::Clipboard || writing_ ||
                    QGuiApplication::clipboard()->ownsClipboard())
                    return;
                ++changeCount_;
                emit changed();
            });
}

LinuxClipboard::Snapshot& LinuxClipboard::snapshot() {
    if (snapshot_.change == changeCount_) return snapshot_;
    snapshot_ = Snapshot();
    snapshot_.change = changeCount_;
    QElapsedTimer timer;
    timer.start();
    if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
        for (const QString& format : mime->formats())
            if (!ProtocolTargets.contains(format)) snapshot_.offered.append(format);
    }
    if (snapshot_.offered.isEmpty() && timer.elapsed() >= OwnerTimeoutMs)
        snapshot_.ownerGaveUp = true;
    return snapshot_;
}

std::optional<QByteArray> LinuxClipboard::read(const QString& mime) {
    Snapshot& s = snapshot();
    if (s.ownerGaveUp || !s.offered.contains(mime)) return std::nullopt;
    if (const auto it = s.reads.constFind(mime); it != s.reads.cend()) return *it;
    QElapsedTimer timer;
    timer.start();
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QByteArray bytes = contents ? contents->data(mime) : QByteArray();
    std::optional<QByteArray> result;
    if (!bytes.isEmpty())
        result = std::move(bytes);
    else if (timer.elapsed() >= OwnerTimeoutMs)
        s.ownerGaveUp = true;
    s.reads.insert(mime, result);
    return result;
}

void LinuxClipboard::readUrls() {
    Snapshot& s = snapshot();
    if (s.urlsRead) return;
    s.urlsRead = true;
    QList<QUrl> urls;
    if (const auto list = read(Mime::UriList))
        urls = UrlsFromUriList(*list);
    else if (const auto copied = read(Mime::GnomeCopiedFiles))
        urls = UrlsFromGnomeCopiedFiles(*copied);
    for (const QUrl& url : urls)
        (url.isLocalFile() ? s.files : s.links).append(url);
}

QStringList LinuxClipboard::types() {
    return itemTypes(0); // the first item carries every type there is
}

int LinuxClipboard::itemCount() {
    if (snapshot().offered.isEmpty()) return 0;
    readUrls();
    return int(std::max<qsizetype>(1, snapshot_.files.size()));
}

QStringList LinuxClipboard::itemTypes(int item) {
    using namespace PasteboardType;
    if (item < 0 || item >= itemCount()) return {};
    if (item > 0) return {FileUrl};
    const Snapshot& s = snapshot_;
    QStringList result;
    for (const QString& type : Kept) {
        if (!MimeTypesToRead(type, s.offered).isEmpty())
            result.append(type);
        else if (type == Url && !s.links.isEmpty())
            result.append(type);
        else if (type == FileUrl && !s.files.isEmpty())
            result.append(type);
    }
    if (s.offered.contains(Mime::PasswordManagerHint)) result.append(Concealed);
    for (const QString& marker : Markers)
        if (s.offered.contains(marker) && !result.contains(marker)) result.append(marker);
    return result;
}

std::optional<QByteArray> LinuxClipboard::data(int item, const QString& type) {
    using namespace PasteboardType;
    if (item < 0 || item >= itemCount()) return std::nullopt;
    const Snapshot& s = snapshot_;
    if (type == FileUrl) {
        if (item >= s.files.size()) return std::nullopt;
        return s.files.at(item).toEncoded();
    }
    if (item > 0) return std::nullopt;
    if (type == Url) {
        if (s.links.isEmpty()) return std::nullopt;
        return s.links.first().toEncoded();
    }
    for (const QString& mime : MimeTypesToRead(type, s.offered)) {
        if (auto bytes = read(mime)) return bytes;
        if (snapshot_.ownerGaveUp) break;
    }
    return std::nullopt;
}

std::optional<QString> LinuxClipboard::string(const QString& type) {
    const auto bytes = data(0, type);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

QMimeData* LinuxClipboard::mimeDataForItems(const QList<platform::PasteboardItem>& items) const {
    return MimeDataForItems(items, false);
}

void LinuxClipboard::replaceContents(QMimeData* mime) {
    writing_ = true;
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    writing_ = false;
    ++changeCount_;
}

void LinuxClipboard::writeItems(const QList<platform::PasteboardItem>& items, bool concealed) {
    replaceContents(MimeDataForItems(items, concealed));
}

void LinuxClipboard::writeString(const QString& text, bool concealed) {
    replaceContents(MimeDataForItems({{{PasteboardType::String, text.toUtf8()}}}, concealed));
}
