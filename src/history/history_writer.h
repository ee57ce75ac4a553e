#pragma once
// Writes the history file on a thread of its own. Converting and writing tens
// of thousands of clips takes longer than copies may come apart; on the UI
// thread it would hold the capture of the next copy. The contents are handed
// over as a function that makes them on the writer's thread from implicitly
// shared snapshots of the history: no copy is made, the UI thread's later
// changes detach from them, and making the records of every clip costs the
// UI thread nothing. Each write encodes its records afresh and keeps nothing
// of them: keeping them would hold the history twice.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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
    using Contents = std::function<QVariantMap()>;
    void write(const QString& path, Contents contents);
    // Waits until everything handed over is written; whether the last write worked.
    bool waitForWrites();

  signals:
    // A write could not be made, or was made (reported on the thread that owns the writer).
    void failed();
    void succeeded();

  private:
    struct Job {
        QString path;
        Contents contents;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::optional<Job> waiting_;
    bool busy_ = false, stopping_ = false, lastWorked_ = true;
    std::thread thread_;
};
