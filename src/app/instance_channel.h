#pragma once
// One Tavo per history folder. The first to start holds a lock in the
// history folder itself, and another beside a local socket in the user's
// runtime folder, which only that user can reach, and listens on the socket;
// a later start hands it a one-word request ("toggle", "snipe", …; see
// instance_request.h) and exits, so two copies never record the same copies
// or rewrite each other's history. The folder's lock holds where the socket
// cannot be reached: a Tavo with another runtime folder, or on another
// computer sharing this home.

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
    ~InstanceChannel() override;

    enum class Claim {
        Claimed,
        RunningHere,      // the Tavo that runs takes requests on the socket
        RunningElsewhere, // another holds the history folder, out of the socket's reach
    };
    // Becomes the running Tavo, unless another one runs on this history folder.
    Claim claim();
    // Takes later starts' requests from now on, when the socket can be made.
    // Called once something receives them: a request read before would be lost.
    void listen();

  signals:
    // A later start asked for something; unknown words are for the receiver to ignore.
    void requested(const QByteArray& word);

  private:
    void read(QLocalSocket* socket);

    std::unique_ptr<QLockFile> lock_;
    int folderLock_ = -1;
    QLocalServer server_;
};
