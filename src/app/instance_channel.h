#pragma once
// One Tavo per history folder. The first to start holds a lock and listens on
// a local socket in the user's runtime folder, which only that user can
// reach; a later start hands it a one-word request ("toggle", "snipe", …)
// and exits, so two copies never record the same copies or rewrite each
// other's history.

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

class QLocalSocket;

class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    explicit InstanceChannel(QObject* parent = nullptr);

    // Becomes the running Tavo: false when another one runs on this history
    // folder. Listens for later starts when the socket can be made.
    bool claim();
    enum class Answer { Taken, NoneRunning, ForeignSocket };
    // Hands a request to the running Tavo.
    static Answer ask(const QByteArray& request);

  signals:
    // A later start asked for something; unknown words are for the receiver to ignore.
    void requested(const QByteArray& word);

  private:
    void read(QLocalSocket* socket);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// Where the running Tavo listens: a name in the runtime folder that follows
// the history folder, so a second HOME is a second Tavo.
QString InstanceSocketPath();
