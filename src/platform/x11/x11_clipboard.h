#pragma once

#include "platform/desktop/snapshot_clipboard.h"
#include "platform/x11/clipboard_reader.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

// The X11 clipboard (XWayland included): the CLIPBOARD selection, its owner
// watched through XFixes.
class X11Clipboard : public SnapshotClipboard, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    X11Clipboard();
    ~X11Clipboard() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    // The X server says the clipboard has a new owner, which took it at
    // that X time (XCB_CURRENT_TIME: unknown).
    void ownerChanged(xcb_window_t owner, xcb_timestamp_t since);
    Read typesRead() override;
    Read formatsRead(const QStringList& offered) override;
    void offer(QMimeData* mime) override;
    bool offerPrimary(QMimeData* mime) override;
    // The window that owns the clipboard now; XCB_NONE without one.
    xcb_window_t selectionOwner() const;
    // Whether a window is one of Tavo's own (Qt's clipboard window among them).
    bool isOwnWindow(xcb_window_t window) const;

    // Told by the X server whenever the clipboard changes hands, and when its
    // owner exits or loses its window.
    xcb_window_t ownerWatch_ = XCB_NONE;
    quint8 xfixesEvent_ = 0;
    // Tavo's own writes whose change of owner the X server has yet to report.
    // A copy in one of Tavo's own fields comes from Tavo's window too, and is
    // recorded like any other.
    int ownWritesUnreported_ = 0;
    // The copy seen last: every read of it is bound to its owner and time.
    X11ClipboardCopy copy_;
    // Without XFixes, Qt's report of a change, and whether Tavo is writing.
    bool writing_ = false;
};
