#include "platform/desktop/snapshot_clipboard.h"

#include "platform/desktop/mime_mapping.h"
#include "platform/pasteboard_types.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>

SnapshotClipboard::SnapshotClipboard() {
    reader_.setMaxThreadCount(1);
    reader_.setExpiryTimeout(-1);
}

SnapshotClipboard::~SnapshotClipboard() {
    stopReading();
}

void SnapshotClipboard::stopReading() {
    latestCopy_->store(0); // a read under way stops at its next look
    reader_.waitForDone();
}

void SnapshotClipboard::copySeen() {
    latestCopy_->store(++copiesSeen_);
    readLatestCopy();
}

void SnapshotClipboard::ownerLeft() {
    // Only when what went is the copy last read: a copy still being read, or
    // one newer than the snapshot, is not Tavo's to bring back, nor is Tavo's own.
    if (!reading_ && snapshot_.change == changeCount_ && snapshot_.foreign &&
        !snapshot_.contents.offered.isEmpty())
        QMetaObject::invokeMethod(this, &SnapshotClipboard::ownerGone, Qt::QueuedConnection);
}

void SnapshotClipboard::keepContents() {
    if (snapshot_.change != changeCount_) return; // something newer is on the clipboard
    // The bytes already read are offered as they are: shared, not copied.
    auto* mime = new QMimeData;
    const ClipboardContents contents = snapshot_.contents;
    for (auto it = contents.reads.cbegin(); it != contents.reads.cend(); ++it)
        if (it.value()) mime->setData(it.key(), *it.value());
    // Text under the names every program asks for, whichever name it came under;
    // as bytes, so a long text is not held a second time as a string.
    if (const auto text = data(0, PasteboardType::String))
        mime->setData(QStringLiteral("text/plain"), *text);
    replaceContents(mime);
}

void SnapshotClipboard::readLatestCopy() {
    if (reading_) return; // the running read is followed by one of the latest copy
    reading_ = true;
    // Types told with the copy need no trip to the reader thread. They are
    // still handled from the event loop, after whatever was reported before
    // this copy.
    if (typesComeWithTheCopy()) {
        const ClipboardContents types = typesRead()([] { return true; });
        const auto known = [this, copy = copiesSeen_, types] { typesKnown(copy, types); };
        QMetaObject::invokeMethod(this, known, Qt::QueuedConnection);
        return;
    }
    readOffThread(copiesSeen_, typesRead(), &SnapshotClipboard::typesKnown);
}

void SnapshotClipboard::readOffThread(quint64 copy, Read read,
                                      void (SnapshotClipboard::*then)(quint64,
                                                                      const ClipboardContents&)) {
    const auto latest = latestCopy_;
    const bool cutShort = newerCopiesCutReadsShort();
    const QPointer<SnapshotClipboard> self(this);
    reader_.start([self, copy, latest, cutShort, read = std::move(read), then] {
        const ClipboardContents contents = read([&latest, copy, cutShort] {
            const quint64 newest = latest->load();
            return newest == copy || (!cutShort && newest != 0); // 0: reading stopped
        });
        QMetaObject::invokeMethod(
            qApp,
            [self, copy, contents, then] {
                if (self) (self->*then)(copy, contents);
            },
            Qt::QueuedConnection);
    });
}

void SnapshotClipboard::typesKnown(quint64 copy, const ClipboardContents& types) {
    QStringList identifiers;
    for (const QString& type : PasteboardType::Kept)
        if (!MimeTypesToRead(type, types.offered).isEmpty()) identifiers.append(type);
    identifiers += MarkersOffered(types.offered);
    // Replaced before its formats were asked for: its owner no longer answers
    // for it, and the next copy's formats would be read in its name.
    if (copy != copiesSeen_) {
        reading_ = false;
        readLatestCopy();
        return;
    }
    // Known by its types alone, a copy not wanted is announced unread.
    if (types.offered.isEmpty() || (filter_ && !filter_(identifiers))) {
        copyRead(copy, types);
        return;
    }
    readOffThread(copy, formatsRead(types.offered), &SnapshotClipboard::copyRead);
}

void SnapshotClipboard::copyRead(quint64 copy, const ClipboardContents& contents) {
    reading_ = false;
    const bool replaced = copy != copiesSeen_;
    // A copy replaced while it was read is announced all the same when every
    // format came whole before its owner let go: in a quick run of copies
    // each one that could be read counts. The latest is read next.
    const bool whole = !contents.ownerChanged && !(replaced && contents.ownerGaveUp);
    if (whole) announce(contents);
    if (replaced) readLatestCopy();
}

void SnapshotClipboard::announce(const ClipboardContents& contents) {
    snapshot_ = Snapshot();
    snapshot_.contents = contents;
    snapshot_.foreign = true;
    snapshot_.change = ++changeCount_;
    emit changed();
}

const SnapshotClipboard::Snapshot& SnapshotClipboard::snapshot() const {
    static const Snapshot nothing;
    return snapshot_.change == changeCount_ ? snapshot_ : nothing;
}

std::optional<QByteArray> SnapshotClipboard::read(const QString& mime) const {
    return snapshot().contents.reads.value(mime);
}

void SnapshotClipboard::readUrls() {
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

QStringList SnapshotClipboard::types() {
    return itemTypes(0); // the first item carries every type there is
}

int SnapshotClipboard::itemCount() {
    if (snapshot().contents.offered.isEmpty()) return 0;
    readUrls();
    return int(std::max<qsizetype>(1, snapshot_.files.size()));
}

QStringList SnapshotClipboard::itemTypes(int item) {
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
    return result + MarkersOffered(offered);
}

std::optional<QByteArray> SnapshotClipboard::data(int item, const QString& type) {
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

std::optional<QString> SnapshotClipboard::string(const QString& type) {
    const auto bytes = data(0, type);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

QMimeData* SnapshotClipboard::mimeDataForItems(const QList<platform::PasteboardItem>& items) const {
    return MimeDataForItems(items, false);
}

void SnapshotClipboard::replaceContents(QMimeData* mime) {
    // Tavo's own contents are known without asking anyone.
    snapshot_ = Snapshot();
    for (const QString& name : MimeTypesOfInterest()) {
        if (!mime->hasFormat(name) || snapshot_.contents.offered.contains(name)) continue;
        snapshot_.contents.offered.append(name);
        const QByteArray bytes = mime->data(name);
        snapshot_.contents.reads.insert(name,
                                        bytes.isEmpty() ? std::nullopt : std::optional(bytes));
    }
    offer(mime);
    snapshot_.change = ++changeCount_;
}

void SnapshotClipboard::writeItems(const QList<platform::PasteboardItem>& items, bool concealed) {
    replaceContents(MimeDataForItems(items, concealed));
}

void SnapshotClipboard::writeString(const QString& text, bool concealed) {
    replaceContents(MimeDataForItems({{{PasteboardType::String, text.toUtf8()}}}, concealed));
}

bool SnapshotClipboard::writePrimary(const QList<platform::PasteboardItem>& items) {
    return offerPrimary(MimeDataForItems(items, false));
}
