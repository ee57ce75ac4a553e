#pragma once

#include "platform/platform.h"

#include <QHash>
#include <QList>
#include <QUrl>

class LinuxClipboard : public platform::Clipboard {
    Q_OBJECT
  public:
    LinuxClipboard();

    qint64 changeCount() const override { return changeCount_; }
    QStringList types() override;
    int itemCount() override;
    QStringList itemTypes(int item) override;
    std::optional<QByteArray> data(int item, const QString& type) override;
    std::optional<QString> string(const QString& type) override;
    void writeItems(const QList<platform::PasteboardItem>& items, bool concealed) override;
    void writeString(const QString& text, bool concealed) override;
    QMimeData* mimeDataForItems(const QList<platform::PasteboardItem>& items) const override;

  private:
    // What has been learnt of one change of the clipboard; reads are made once.
    struct Snapshot {
        qint64 change = -1;
        QStringList offered;      // MIME types, read once per change
        bool ownerGaveUp = false; // a read timed out: answer nothing more
        QHash<QString, std::optional<QByteArray>> reads;
        bool urlsRead = false;
        QList<QUrl> files, links;
    };
    Snapshot& snapshot();
    std::optional<QByteArray> read(const QString& mime);
    void readUrls();
    void replaceContents(QMimeData* mime);

    qint64 changeCount_ = 0;
    bool writing_ = false;
    Snapshot snapshot_;
};
