#include "platform/x11/x11_clipboard.h"

#include "platform/x11/clipboard_reader.h"
#include "platform/x11/x11_connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xfixes.h>

#include <cstdlib>

X11Clipboard::X11Clipboard() {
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
                    ownerChanged(selectionOwner(), XCB_CURRENT_TIME);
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

X11Clipboard::~X11Clipboard() {
    stopReading();
    if (ownerWatch_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11Clipboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (!xfixesEvent_ || (event->response_type & 0x7f) != xfixesEvent_) return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->window != ownerWatch_) return false;
    if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
        ownerChanged(notify->owner, notify->selection_timestamp);
        return false;
    }
    // The owner exited or lost its window.
    ownerLeft();
    return false;
}

void X11Clipboard::ownerChanged(xcb_window_t owner, xcb_timestamp_t since) {
    const bool ours = isOwnWindow(owner);
    if (ours && ownWritesUnreported_ > 0) {
        --ownWritesUnreported_;
        return;
    }
    // Another owner: a write of Tavo's that the X server refused is not
    // coming any more.
    if (!ours) ownWritesUnreported_ = 0;
    if (owner == XCB_NONE) return; // emptied: nothing to read
    copy_ = {owner, since};
    copySeen();
}

bool X11Clipboard::isOwnWindow(xcb_window_t window) const {
    xcb_connection_t* c = x11::connection();
    if (!c || window == XCB_NONE) return false;
    // Every window a client makes carries its connection's id base.
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

xcb_window_t X11Clipboard::selectionOwner() const {
    xcb_connection_t* c = x11::connection();
    if (!c) return XCB_NONE;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, x11::atom("CLIPBOARD")), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

X11Clipboard::Read X11Clipboard::typesRead() {
    return [copy = copy_](const std::function<bool()>& stillWanted) {
        return ReadX11ClipboardTargets(copy, stillWanted);
    };
}

X11Clipboard::Read X11Clipboard::formatsRead(const QStringList& offered) {
    return [copy = copy_, offered](const std::function<bool()>& stillWanted) {
        return ReadX11ClipboardFormats(copy, offered, stillWanted);
    };
}

void X11Clipboard::offer(QMimeData* mime) {
    writing_ = true;
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    writing_ = false;
    // The X server reports this change of owner like any other: it is
    // skipped by being one of Tavo's own windows, and counted.
    if (ownerWatch_) ++ownWritesUnreported_;
}

bool X11Clipboard::offerPrimary(QMimeData* mime) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        delete mime;
        return false;
    }
    // Only the CLIPBOARD selection is watched: this write is neither seen
    // nor counted as a copy.
    clipboard->setMimeData(mime, QClipboard::Selection);
    return clipboard->ownsSelection(); // the X server may have refused
}
