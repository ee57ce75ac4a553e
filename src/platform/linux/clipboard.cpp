#include "platform/linux/clipboard.h"

#include "platform/linux/mime_mapping.h"
#include "platform/pasteboard_types.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

LinuxClipboard::LinuxClipboard() {
    reader_.setMaxThreadCount(1);
    reader_.setExpiryTimeout(-1);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                // Tavo's own writes are counted once, where they are made.
                if (mode != QClipboard::Clipboard || writing_ ||
                    QGuiApplication::clipboard()->ownsClipboard())
                    return;
                latestCopy_->store(++copiesSeen_);
                readLatestCopy();
            });
}

LinuxClipboard::~LinuxClipboard() {
    latestCopy_->store(0); // a read under way stops at its next look
    reader_.waitForDone();
}

void LinuxClipboard::readLatestCopy() {
    if (reading_) return; // the running read is followed by one of the latest copy
    reading_ = true;
    const quint64 copy = copiesSeen_;
    const auto latest = latestCopy_;
    const QPointer<LinuxClipboard> self(this);
    reader_.start([self, copy, latest] {
        const ClipboardContents contents =
            ReadX11Clipboard([&latest, copy] { return latest->load() == copy; });
        QMetaObject::invokeMethod(
            qApp,
            [self, copy, contents] {
                if (self) self->copyRead(copy, contents);
            },
            Qt::QueuedConnection);
    });
}

void LinuxClipboard::copyRead(quint64 copy, const ClipboardContents& contents) {
    reading_ = false;
    if (copy != copiesSeen_) {
        readLatestCopy();
        return;
    }
    snapshot_ = Snapshot();
    snapshot_.contents = contents;
    snapshot_.change = ++changeCount_;
    emit changed();
}

const LinuxClipboard::Snapshot& LinuxClipboard::snapshot() const {
    static const Snapshot nothing;
    return snapshot_.change == changeCount_ ? snapshot_ : nothing;
}

std::optional<QByteArray> LinuxClipboard::read(const QString& mime) const {
    return snapshot().contents.reads.value(mime);
}

void LinuxClipboard::readUrls() {
    if (snapshot_.change != changeCount_ || snapshot_.urlsRead) return;
    snapshot_.urlsRead = true;
    QList<QUrl> urls;
    if (const auto list = read(Mime::UriList))
        urls = UrlsFromUriList(*list);
    else if (const auto copied = read(Mime::GnomeCopiedFiles))
        urls = UrlsFromGnomeCopiedFiles(*copied);
    for (const QUrl& url : urls)
        (url.isLocalFile() ? snapshot_.files : snapshot_.links).append(url);
}

QStringList LinuxClipboard::types() {
    return itemTypes(0); // the first item carries every type there is
}

int LinuxClipboard::itemCount() {
    if (snapshot().contents.offered.isEmpty()) return 0;
    readUrls();
    return int(std::max<qsizetype>(1, snapshot_.files.size()));
}

QStringList LinuxClipboard::itemTypes(int item) {
    using namespace PasteboardType;
    if (item < 0 || item >= itemCount()) return {};
    if (item > 0) return {FileUrl};
    const Snapshot& s = snapshot_;
    const QStringList& offered = s.contents.offered;
    QStringList result;
    for (const QString& type : Kept) {
        if (!MimeTypesToRead(type, offered).isEmpty())
            result.append(type);
        else if (type == Url && !s.links.isEmpty())
            result.append(type);
        else if (type == FileUrl && !s.files.isEmpty())
            result.append(type);
    }
    if (offered.contains(Mime::PasswordManagerHint)) result.append(Concealed);
    for (const QString& marker : Markers)
        if (offered.contains(marker) && !result.contains(marker)) result.append(marker);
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
    for (const QString& mime : MimeTypesToRead(type, s.contents.offered))
        if (auto bytes = read(mime)) return bytes;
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
    // Tavo's own contents are known without asking anyone.
    snapshot_ = Snapshot();
    for (const QString& name : MimeTypesOfInterest()) {
        if (!mime->hasFormat(name) || snapshot_.contents.offered.contains(name)) continue;
        snapshot_.contents.offered.append(name);
        const QByteArray bytes = mime->data(name);
        snapshot_.contents.reads.insert(name,
                                        bytes.isEmpty() ? std::nullopt : std::optional(bytes));
    }
    writing_ = true;
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    writing_ = false;
    snapshot_.change = ++changeCount_;
}

void LinuxClipboard::writeItems(const QList<platform::PasteboardItem>& items, bool concealed) {
    replaceContents(MimeDataForItems(items, concealed));
}

void LinuxClipboard::writeString(const QString& text, bool concealed) {
    replaceContents(MimeDataForItems({{{PasteboardType::String, text.toUtf8()}}}, concealed));
}
