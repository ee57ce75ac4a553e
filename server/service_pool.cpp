#include "service_pool.h"

#include <algorithm>
#include <future>

ServicePool::ServicePool(ServiceSettings settings, MailOutbox& outbox)
    : settings_(std::move(settings)), outbox_(outbox) {
    quick_.longest = 4096;
    password_.longest = 256;
}

ServicePool::~ServicePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    quick_.ready.notify_all();
    password_.ready.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

std::optional<QString> ServicePool::start() {
    std::vector<std::future<std::optional<QString>>> opened;
    auto add = [&](Lane lane, int count) {
        for (int i = 0; i < std::max(1, count); ++i) {
            std::promise<std::optional<QString>> promise;
            opened.push_back(promise.get_future());
            threads_.emplace_back([this, lane, promise = std::move(promise)]() mutable {
                work(lane, std::move(promise));
            });
        }
    };
    add(Lane::Quick, settings_.quickThreads > 0 ? settings_.quickThreads
                                                : DefaultQuickThreads(settings_.database));
    add(Lane::Password, settings_.passwordThreads);
    std::optional<QString> error;
    for (auto& result : opened)
        if (auto failed = result.get(); failed && !error) error = failed;
    return error;
}

int DefaultQuickThreads(const QString& database) {
    return database.startsWith(u"postgres") ? 24 : 8;
}

int DefaultPasswordThreads() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

bool ServicePool::run(Lane lane, std::function<void(Service&)> job, std::function<void()> late) {
    {
        std::lock_guard lock(mutex_);
        Queue& queue = lane == Lane::Quick ? quick_ : password_;
        if (queue.jobs.size() >= queue.longest) return false;
        queue.jobs.push_back({std::move(job), std::move(late), std::chrono::steady_clock::now()});
    }
    // One job wakes one thread of its lane: waking them all would have every
    // idle thread fight for the lock on every request.
    (lane == Lane::Quick ? quick_ : password_).ready.notify_one();
    return true;
}

void ServicePool::work(Lane lane, std::promise<std::optional<QString>> opened) {
    Store store;
    const std::optional<QString> error = store.open(settings_.database);
    opened.set_value(error);
    if (error) return;
    Service service(store, outbox_, settings_.limits, settings_.resetPage, settings_.program);
    Queue& queue = lane == Lane::Quick ? quick_ : password_;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            queue.ready.wait(lock, [&] { return stopping_ || !queue.jobs.empty(); });
            if (stopping_) return;
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        if (lane == Lane::Password && job.late &&
            std::chrono::steady_clock::now() - job.queued > settings_.passwordPatience)
            job.late();
        else
            job.run(service);
    }
}
