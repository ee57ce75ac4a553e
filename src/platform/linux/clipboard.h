#pragma once

#include "platform/linux/clipboard_reader.h"
#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <memory>

class LinuxClipboard : public platform::Clipboard, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    LinuxClipboard();
    ~LinuxClipboard() override;

    qint64 changeCount() const override { return changeCount_; }
    QStringList types() override;
    int itemCount() override;
    QStringList itemTypes(int item) override;
    std::optional<QByteArray> data(int item, const QString& type) override;
    std::optional<QString> string(const QString& type) override;
    void writeItems(const QList<platform::PasteboardItem>& items, bool concealed) override;
    void writeString(const QString& text, bool concealed) override;
    QMimeData* mimeDataForItems(const QList<platform::PasteboardItem>& items) const override;
    void keepContents() override;
    bool exceedsSizeLimit() override { return snapshot().contents.tooLarge; }
    void setCopyFilter(CopyFilter wanted) override { filter_ = std::move(wanted); }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    // What has been learnt of one change of the clipboard, read before the
    // change is announced; answers come from it without asking the owner.
    struct Snapshot {
        qint64 change = -1;
        ClipboardContents contents;
        bool foreign = false; // another program's copy, not one Tavo wrote
        bool urlsRead = false;
        QList<QUrl> files, links;
    };
    // The X server says the clipboard has a new owner.
    void ownerChanged(xcb_window_t owner);
    // Reads the copy seen last, off the UI thread: its types first, then,
    // when the filter wants it, its formats; announces it once read.
    void readLatestCopy();
    // A read of the clipboard, stopping once stillWanted() turns false.
    using Read = std::function<ClipboardContents(const std::function<bool()>& stillWanted)>;
    // Runs a read of this copy on the reader thread; then gets what it gave,
    // on the UI thread.
    void readOffThread(quint64 copy, Read read,
                       void (LinuxClipboard::*then)(quint64, const ClipboardContents&));
    void targetsRead(quint64 copy, const ClipboardContents& targets);
    void copyRead(quint64 copy, const ClipboardContents& contents);
    std::optional<QByteArray> read(const QString& mime) const;
    void readUrls();
    void replaceContents(QMimeData* mime);
    // The window that owns the clipboard now; XCB_NONE without one.
    xcb_window_t selectionOwner() const;
    // Whether a window is one of Tavo's own (Qt's clipboard window among them).
    bool isOwnWindow(xcb_window_t window) const;
    // The current snapshot; empty while a copy is still being read.
    const Snapshot& snapshot() const;

    qint64 changeCount_ = 0;
    Snapshot snapshot_;
    CopyFilter filter_;
    // Copies made by other programs, counted as X reports them.
    quint64 copiesSeen_ = 0;
    std::shared_ptr<std::atomic<quint64>> latestCopy_ = std::make_shared<std::atomic<quint64>>(0);
    bool reading_ = false;
    QThreadPool reader_;
    // Told by the X server whenever the clipboard changes hands, and when its
    // owner exits or loses its window.
    xcb_window_t ownerWatch_ = XCB_NONE;
    quint8 xfixesEvent_ = 0;
    // Tavo's own writes whose change of owner the X server has yet to report.
    // A copy in one of Tavo's own fields comes from Tavo's window too, and is
    // recorded like any other.
    int ownWritesUnreported_ = 0;
    // The owner of the copy seen last.
    xcb_window_t owner_ = XCB_NONE;
    // Without XFixes, Qt's report of a change, and whether Tavo is writing.
    bool writing_ = false;
};
