#pragma once
// One Tavo per history folder. The first to start holds a lock and listens on
// a local socket in the user's runtime folder, which only that user can
// reach; a later start hands it a one-word request ("toggle", "snipe", …;
// see instance_request.h) and exits, so two copies never record the same
// copies or rewrite each other's history.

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
    // folder.
    bool claim();
    // Takes later starts' requests from now on, when the socket can be made.
    // Called once something receives them: a request read before would be lost.
    void listen();

  signals:
    // A later start asked for something; unknown words are for the receiver to ignore.
    void requested(const QByteArray& word);

  private:
    void read(QLocalSocket* socket);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};
