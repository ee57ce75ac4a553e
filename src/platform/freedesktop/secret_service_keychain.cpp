#include "platform/freedesktop/secret_service_keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

constexpr int KeychainTimeoutMs = 5000;

struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// Runs a job to its end or to the time-out. The job deletes itself when it
// finishes, also after a time-out, so nothing here may outlive this call but
// the shared outcome.
template <typename Job> std::shared_ptr<Outcome> run(Job* job) {
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome->data = reader->binaryData();
        loop.quit();
    });
    QTimer::singleShot(KeychainTimeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    if (!outcome->finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

// Whether the error says that no keyring runs: no Secret Service (nor
// KWallet) on the session bus, and none the bus could start.
bool noKeyring(QKeychain::Error error) {
    if (error == QKeychain::NoBackendAvailable) return true;
    if (error != QKeychain::OtherError) return false;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return true;
    const QStringList activatable = bus->activatableServiceNames().value();
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"}) {
        const QString service = QString::fromLatin1(name);
        if (bus->isServiceRegistered(service).value() || activatable.contains(service))
            return false;
    }
    return true;
}

} // namespace

platform::KeychainSecret SecretServiceKeychain::read(const QString& service,
                                                     const QString& account) {
    using Outcome = platform::KeychainSecret::Outcome;
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const auto outcome = run(job);
    if (!outcome->finished) return {Outcome::Failed, {}};
    switch (outcome->error) {
    case QKeychain::NoError:
        return {Outcome::Found, outcome->data};
    case QKeychain::EntryNotFound:
        return {Outcome::Absent, {}};
    default:
        return {noKeyring(outcome->error) ? Outcome::Absent : Outcome::Failed, {}};
    }
}

platform::KeychainStore SecretServiceKeychain::write(const QString& service, const QString& account,
                                                     const QByteArray& data) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setBinaryData(data);
    const auto outcome = run(job);
    if (outcome->finished && outcome->error == QKeychain::NoError)
        return platform::KeychainStore::Stored;
    return outcome->finished && noKeyring(outcome->error) ? platform::KeychainStore::NoKeyring
                                                          : platform::KeychainStore::Failed;
}

bool SecretServiceKeychain::remove(const QString& service, const QString& account) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const auto outcome = run(job);
    return outcome->finished &&
           (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}
