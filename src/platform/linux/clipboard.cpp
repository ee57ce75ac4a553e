#include "platform/linux/clipboard.h"

#include "platform/linux/mime_mapping.h"
#include "platform/linux/x11_connection.h"
#include "platform/pasteboard_types.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <xcb/xfixes.h>

#include <cstdlib>

LinuxClipboard::LinuxClipboard() {
    reader_.setMaxThreadCount(1);
    reader_.setExpiryTimeout(-1);

    // Who owns the clipboard is asked of the X server, not of Qt: Qt can miss
    // losing the clipboard (another program taking it in the same X
    // millisecond) and would then believe every later copy to be its own.
    xcb_connection_t* c = x11::connection();
    const xcb_query_extension_reply_t* xfixes =
        c ? xcb_get_extension_data(c, &xcb_xfixes_id) : nullptr;
    if (!xfixes || !xfixes->present) {
        // An X server without XFixes: Qt's word is all there is.
        connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
                [this](QClipboard::Mode mode) {
                    if (mode != QClipboard::Clipboard || writing_ ||
                        QGuiApplication::clipboard()->ownsClipboard())
                        return;
                    ownerChanged(selectionOwner());
                });
        return;
    }
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr);
    std::free(version);
    xfixesEvent_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    ownerWatch_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, ownerWatch_, x11::rootWindow(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(c, ownerWatch_, x11::atom("CLIPBOARD"),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

LinuxClipboard::~LinuxClipboard() {
    latestCopy_->store(0); // a read under way stops at its next look
    reader_.waitForDone();
    if (ownerWatch_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool LinuxClipboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (!xfixesEvent_ || (event->response_type & 0x7f) != xfixesEvent_) return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->window != ownerWatch_) return false;
    if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
        ownerChanged(notify->owner);
        return false;
    }
    // The owner exited or lost its window. Only when what went is the copy
    // last read: a copy still being read, or one newer than the snapshot, is
    // not Tavo's to bring back, nor is Tavo's own.
    if (!reading_ && snapshot_.change == changeCount_ && snapshot_.foreign &&
        !snapshot_.contents.offered.isEmpty())
        QMetaObject::invokeMethod(this, &LinuxClipboard::ownerGone, Qt::QueuedConnection);
    return false;
}

void LinuxClipboard::ownerChanged(xcb_window_t owner) {
    const bool ours = isOwnWindow(owner);
    if (ours && ownWritesUnreported_ > 0) {
        --ownWritesUnreported_;
        return;
    }
    // Another owner: a write of Tavo's that the X server refused is not
    // coming any more.
    if (!ours) ownWritesUnreported_ = 0;
    if (owner == XCB_NONE) return; // emptied: nothing to read
    owner_ = owner;
    latestCopy_->store(++copiesSeen_);
    readLatestCopy();
}

bool LinuxClipboard::isOwnWindow(xcb_window_t window) const {
    xcb_connection_t* c = x11::connection();
    if (!c || window == XCB_NONE) return false;
    // Every window a client makes carries its connection's id base.
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

xcb_window_t LinuxClipboard::selectionOwner() const {
    xcb_connection_t* c = x11::connection();
    if (!c) return XCB_NONE;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, x11::atom("CLIPBOARD")), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

void LinuxClipboard::keepContents() {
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

void LinuxClipboard::readLatestCopy() {
    if (reading_) return; // the running read is followed by one of the latest copy
    reading_ = true;
    readOffThread(
        copiesSeen_,
        [owner = owner_](const std::function<bool()>& stillWanted) {
            return ReadX11ClipboardTargets(owner, stillWanted);
        },
        &LinuxClipboard::targetsRead);
}

void LinuxClipboard::readOffThread(quint64 copy, Read read,
                                   void (LinuxClipboard::*then)(quint64,
                                                                const ClipboardContents&)) {
    const auto latest = latestCopy_;
    const QPointer<LinuxClipboard> self(this);
    reader_.start([self, copy, latest, read = std::move(read), then] {
        const ClipboardContents contents = read([&latest, copy] { return latest->load() == copy; });
        QMetaObject::invokeMethod(
            qApp,
            [self, copy, contents, then] {
                if (self) (self->*then)(copy, contents);
            },
            Qt::QueuedConnection);
    });
}

void LinuxClipboard::targetsRead(quint64 copy, const ClipboardContents& targets) {
    QStringList types;
    for (const QString& type : PasteboardType::Kept)
        if (!MimeTypesToRead(type, targets.offered).isEmpty()) types.append(type);
    types += MarkersOffered(targets.offered);
    // Known by its types alone, a copy not wanted is announced unread.
    if (copy != copiesSeen_ || targets.offered.isEmpty() || (filter_ && !filter_(types))) {
        copyRead(copy, targets);
        return;
    }
    readOffThread(
        copy,
        [owner = owner_, offered = targets.offered](const std::function<bool()>& stillWanted) {
            return ReadX11ClipboardFormats(owner, offered, stillWanted);
        },
        &LinuxClipboard::copyRead);
}

void LinuxClipboard::copyRead(quint64 copy, const ClipboardContents& contents) {
    reading_ = false;
    if (copy != copiesSeen_) {
        readLatestCopy();
        return;
    }
    // The X server's report of the new owner is on its way; that copy is read then.
    if (contents.ownerChanged) return;
    snapshot_ = Snapshot();
    snapshot_.contents = contents;
    snapshot_.foreign = true;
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
    return result + MarkersOffered(offered);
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
    // The X server reports this change of owner like any other: it is
    // skipped by being one of Tavo's own windows, and counted.
    if (ownerWatch_) ++ownWritesUnreported_;
}

void LinuxClipboard::writeItems(const QList<platform::PasteboardItem>& items, bool concealed) {
    replaceContents(MimeDataForItems(items, concealed));
}

void LinuxClipboard::writeString(const QString& text, bool concealed) {
    replaceContents(MimeDataForItems({{{PasteboardType::String, text.toUtf8()}}}, concealed));
}
