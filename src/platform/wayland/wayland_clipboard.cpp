#include "platform/wayland/wayland_clipboard.h"

#include "platform/desktop/mime_mapping.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_pipes.h"

#include <QHash>
#include <QMimeData>

#include <unistd.h>

namespace {

// The read ends of the pipes one copy's formats come through, by MIME type;
// those not read are closed with it, which tells their writers to stop.
struct Pipes {
    QHash<QString, int> ends;
    ~Pipes() {
        for (const int fd : std::as_const(ends))
            ::close(fd);
    }
    // The read end for a MIME type, handed over; -1 when there is none.
    int take(const QString& mime) {
        const int fd = ends.value(mime, -1);
        ends.remove(mime);
        return fd;
    }
};

} // namespace

std::unique_ptr<WaylandClipboard> WaylandClipboard::open(WaylandConnection& connection) {
    std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(connection));
    clipboard->openDevice();
    if (!clipboard->device_) return nullptr;
    return clipboard;
}

WaylandClipboard::WaylandClipboard(WaylandConnection& connection) : connection_(connection) {
    // A program that stops reading holds up one writer for a few seconds; the
    // others serve the rest meanwhile.
    writers_.setMaxThreadCount(4);
    connect(&connection, &WaylandConnection::reconnected, this, &WaylandClipboard::reconnected);
}

void WaylandClipboard::openDevice() {
    device_ = OpenDataControl(
        connection_, MimeTypesOfInterest() << OwnCopyMimeType,
        [this](std::unique_ptr<DataControlOffer> offer) { selectionChanged(std::move(offer)); });
}

void WaylandClipboard::reconnected() {
    // A copy the compositor was still announcing when the connection broke,
    // as one of thousands of types breaks it, was never seen: the new
    // connection's first word on the clipboard is of that copy, or of one
    // made since, and is recorded. Otherwise it tells what was seen already.
    const bool cutShort = device_ && device_->announcing();
    // Tavo's own copy went with the old connection, and the compositor
    // emptied the clipboard.
    own_.reset();
    latest_.reset();
    device_.reset();
    openDevice();
    startSeen_ = cutShort;
}

WaylandClipboard::~WaylandClipboard() {
    stopReading();
    own_.reset();
    ownPrimary_.reset();
    latest_.reset();
    device_.reset();
    writers_.waitForDone();
}

void WaylandClipboard::selectionChanged(std::unique_ptr<DataControlOffer> offer) {
    // The compositor first tells what is on the clipboard already: as on X11,
    // that counts as seen and is not recorded.
    if (!startSeen_) {
        startSeen_ = true;
        return;
    }
    if (offer && offer->mimeTypes().contains(OwnCopyMimeType)) return;
    if (!offer) { // its owner went away, or emptied the clipboard
        ownerLeft();
        return;
    }
    latest_ = std::move(offer);
    latestOffered_.clear();
    for (const QString& mime : MimeTypesOfInterest())
        if (latest_->mimeTypes().contains(mime) && !latestOffered_.contains(mime))
            latestOffered_.append(mime);
    copySeen();
}

WaylandClipboard::Read WaylandClipboard::typesRead() {
    // The compositor told them with the copy: nothing to ask its owner.
    return [offered = latestOffered_](const std::function<bool()>&) {
        ClipboardContents contents;
        contents.offered = offered;
        return contents;
    };
}

WaylandClipboard::Read WaylandClipboard::formatsRead(const QStringList& offered) {
    // Asked for here, as protocol objects belong to the UI thread; read on
    // the reader's. Every name a format may be read under is asked for at
    // once, as the reader cannot come back for the next when one gives nothing.
    auto pipes = std::make_shared<Pipes>();
    for (const QStringList& names : MimeTypesInReadOrder(offered)) {
        for (const QString& mime : names) {
            int ends[2];
            if (!latest_ || !MakeReadPipe(ends)) continue;
            latest_->receive(mime, ends[1]);
            ::close(ends[1]); // the request carries a copy of it
            pipes->ends.insert(mime, ends[0]);
        }
    }
    connection_.flush();
    return [pipes, offered](const std::function<bool()>& stillWanted) {
        return ReadClipboardFormats(offered, [&](const QString& mime, qsizetype limit) {
            const int fd = pipes->take(mime);
            if (fd < 0) return FormatAnswer{};
            const FormatAnswer answer = ReadPipe(fd, limit, stillWanted);
            ::close(fd);
            return answer;
        });
    };
}

std::unique_ptr<DataControlSource> WaylandClipboard::sourceFor(const QMimeData& mime,
                                                               const QStringList& markers,
                                                               std::function<void()> cancelled) {
    // The bytes as they are, shared with the snapshot rather than copied.
    auto formats = std::make_shared<QHash<QString, QByteArray>>();
    for (const QString& name : mime.formats())
        formats->insert(name, mime.data(name));
    auto send = [this, formats](const QString& name, int fd) {
        const QByteArray bytes = formats->value(name);
        writers_.start([fd, bytes] { WritePipe(fd, bytes); });
    };
    // Last, after the types programs choose from.
    return device_->createSource(formats->keys() + markers, send, std::move(cancelled));
}

void WaylandClipboard::offer(QMimeData* mime) {
    const std::unique_ptr<QMimeData> owned(mime);
    if (!device_) return;
    // Another copy replaced Tavo's: it is offered no more.
    auto cancelled = [this, write = ++ownWrites_] {
        if (write == ownWrites_) own_.reset();
    };
    // Asked for, the marker gives nothing.
    auto source = sourceFor(*mime, {OwnCopyMimeType}, cancelled);
    device_->setSelection(*source);
    // Let go of the copy before only now: had it gone first, while it was the
    // selection, the compositor would have emptied the clipboard meanwhile.
    own_ = std::move(source);
}

bool WaylandClipboard::offerPrimary(QMimeData* mime) {
    const std::unique_ptr<QMimeData> owned(mime);
    if (!device_ || !device_->offersPrimarySelection()) return false;
    // No marker: the primary selection is never read, Tavo's own or not.
    auto cancelled = [this, write = ++ownPrimaryWrites_] {
        if (write == ownPrimaryWrites_) ownPrimary_.reset();
    };
    auto source = sourceFor(*mime, {}, cancelled);
    device_->setPrimarySelection(*source);
    ownPrimary_ = std::move(source);
    return connection_.isConnected();
}
