#include "platform/linux/keychain.h"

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

} // namespace

std::optional<QByteArray> LinuxKeychain::read(const QString& service, const QString& account) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const auto outcome = run(job);
    if (!outcome->finished || outcome->error != QKeychain::NoError) return std::nullopt;
    return outcome->data;
}

bool LinuxKeychain::write(const QString& service, const QString& account, const QByteArray& data) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setBinaryData(data);
    const auto outcome = run(job);
    return outcome->finished && outcome->error == QKeychain::NoError;
}

bool LinuxKeychain::remove(const QString& service, const QString& account) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const auto outcome = run(job);
    return outcome->finished &&
           (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}
