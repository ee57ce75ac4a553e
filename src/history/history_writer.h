#pragma once
// Writes the history file on a thread of its own. Converting and writing tens
// of thousands of clips takes longer than copies may come apart; on the UI
// thread it would hold the capture of the next copy. The contents are handed
// over as an implicitly shared snapshot: no copy is made, and the UI thread's
// later changes detach from it. The encoder keeps each clip's encoding from one
// write to the next, so a copy re-encodes one clip, not the history.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class BinaryPlistEncoder;

// The file a write of path replaces: the target of a symbolic link, so that a
// history kept elsewhere (a synced or encrypted folder) stays there rather
// than the link being replaced by a plain file.
QString WrittenHistoryFile(const QString& path);

class HistoryWriter : public QObject {
    Q_OBJECT
  public:
    explicit HistoryWriter(QObject* parent = nullptr);
    // Waits for the write under way and the one waiting.
    ~HistoryWriter() override;

    // Writes these contents to the file at path, replacing it whole. While a
    // write runs, one more waits, and a newer snapshot takes its place: only
    // the latest contents matter.
    void write(const QString& path, const QVariantMap& contents);
    // Waits until everything handed over is written; whether the last write worked.
    bool waitForWrites();

  signals:
    // A write could not be made, or was made (reported on the thread that owns the writer).
    void failed();
    void succeeded();

  private:
    struct Job {
        QString path;
        QVariantMap contents;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::optional<Job> waiting_;
    bool busy_ = false, stopping_ = false, lastWorked_ = true;
    std::unique_ptr<BinaryPlistEncoder> encoder_; // the writing thread's alone
    std::thread thread_;
};
