#pragma once

#include "platform/linux/clipboard_reader.h"
#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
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
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    // What has been learnt of one change of the clipboard, read before the
    // change is announced; answers come from it without asking the owner.
    struct Snapshot {
        qint64 change = -1;
        ClipboardContents contents;
        bool urlsRead = false;
        QList<QUrl> files, links;
    };
    // Reads the copy seen last, off the UI thread; announces it once read.
    void readLatestCopy();
    void copyRead(quint64 copy, const ClipboardContents& contents);
    std::optional<QByteArray> read(const QString& mime) const;
    void readUrls();
    void replaceContents(QMimeData* mime);
    // Whether the clipboard has an owner at all (one question to the X server).
    bool hasOwner() const;
    // The current snapshot; empty while a copy is still being read.
    const Snapshot& snapshot() const;

    qint64 changeCount_ = 0;
    bool writing_ = false;
    Snapshot snapshot_;
    // Copies made by other programs, counted as X reports them.
    quint64 copiesSeen_ = 0;
    std::shared_ptr<std::atomic<quint64>> latestCopy_ = std::make_shared<std::atomic<quint64>>(0);
    bool reading_ = false;
    QThreadPool reader_;
    // Told by the X server when the clipboard's owner exits or loses its window.
    quint32 ownerWatch_ = 0;
    quint8 xfixesEvent_ = 0;
};
