#pragma once
// The clipboard as capture sees it, whatever the desktop speaks: each copy of
// another program is read once, off the UI thread, before it is announced,
// and every question about it is answered from what was read. X11 and
// Wayland differ only in how a copy is noticed, read and offered.

#include "platform/desktop/clipboard_contents.h"
#include "platform/platform.h"

#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class SnapshotClipboard : public platform::Clipboard {
    Q_OBJECT
  public:
    SnapshotClipboard();
    ~SnapshotClipboard() override;

    qint64 changeCount() const override { return changeCount_; }
    QStringList types() override;
    int itemCount() override;
    QStringList itemTypes(int item) override;
    std::optional<QByteArray> data(int item, const QString& type) override;
    std::optional<QString> string(const QString& type) override;
    void writeItems(const QList<platform::PasteboardItem>& items, bool concealed) override;
    void writeString(const QString& text, bool concealed) override;
    bool writePrimary(const QList<platform::PasteboardItem>& items) override;
    QMimeData* mimeDataForItems(const QList<platform::PasteboardItem>& items) const override;
    void keepContents() override;
    bool exceedsSizeLimit() override { return snapshot().contents.tooLarge; }
    void setCopyFilter(CopyFilter wanted) override { filter_ = std::move(wanted); }

  protected:
    // A read of the clipboard, stopping once stillWanted() turns false.
    using Read = std::function<ClipboardContents(const std::function<bool()>& stillWanted)>;

    // Another program made a copy: it is read, its types first and, when the
    // filter wants it, its formats, and announced once read.
    void copySeen();
    // The program that owned the copy read last went away with it.
    void ownerLeft();
    // Stops a read under way at its next look, before the reader goes.
    void stopReading();

    // The read of the MIME types of interest that the copy seen last offers.
    virtual Read typesRead() = 0;
    // Whether the desktop told them with the copy, so that reading them
    // asks its owner nothing and may run on the UI thread.
    virtual bool typesComeWithTheCopy() const { return false; }
    // The read of its formats, of those offered; asked on the UI thread while
    // that copy is still the latest.
    virtual Read formatsRead(const QStringList& offered) = 0;
    // Whether a newer copy ends the read of an older one. Where the owner of
    // whatever is on the clipboard now answers, as on X11, reading on could
    // take the next copy's bytes for this one's; where each copy is read
    // from an offer of its own, the read goes on, bounded by its time limit.
    virtual bool newerCopiesCutReadsShort() const { return true; }
    // Puts Tavo's own contents on the clipboard; takes mime.
    virtual void offer(QMimeData* mime) = 0;
    // Puts them on the primary selection instead, which is never read or
    // counted; takes mime. False when the desktop gives Tavo none to set.
    virtual bool offerPrimary(QMimeData* mime) = 0;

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
    void readLatestCopy();
    // Runs a read of this copy on the reader thread; then gets what it gave,
    // on the UI thread.
    void readOffThread(quint64 copy, Read read,
                       void (SnapshotClipboard::*then)(quint64, const ClipboardContents&));
    void typesKnown(quint64 copy, const ClipboardContents& types);
    void copyRead(quint64 copy, const ClipboardContents& contents);
    // Makes what was read of a copy the clipboard's current contents.
    void announce(const ClipboardContents& contents);
    std::optional<QByteArray> read(const QString& mime) const;
    void readUrls();
    void replaceContents(QMimeData* mime);
    // The current snapshot; empty while a copy is still being read.
    const Snapshot& snapshot() const;

    qint64 changeCount_ = 0;
    Snapshot snapshot_;
    CopyFilter filter_;
    // Copies made by other programs, counted as the desktop reports them.
    quint64 copiesSeen_ = 0;
    std::shared_ptr<std::atomic<quint64>> latestCopy_ = std::make_shared<std::atomic<quint64>>(0);
    bool reading_ = false;
    QThreadPool reader_;
};
