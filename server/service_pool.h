#pragma once
// The threads that answer requests, each with its own database connection
// (a QtSql connection belongs to one thread) and its own Service. Two
// lanes: password hashing, slow on purpose, has threads of its own, so that
// guessing passwords never holds up another account's list or save.

#include "service.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct ServiceSettings {
    QString database; // as Store::open takes it
    Limits limits;
    QUrl resetPage;
    int quickThreads = 8;    // waiting on the database more than computing
    int passwordThreads = 1; // each Argon2 hash takes a core and 64 MiB
    // The program, for the command a reset mail names.
    QString program = QStringLiteral("tavo-server");
};

class ServicePool {
  public:
    enum class Lane { Quick, Password };

    ServicePool(ServiceSettings settings, MailOutbox& outbox);
    ~ServicePool();
    ServicePool(const ServicePool&) = delete;
    ServicePool& operator=(const ServicePool&) = delete;

    // Starts the threads, each opening the database; the error text when one cannot.
    std::optional<QString> start();
    // Runs the job on a thread of the lane with its Service; false, at once,
    // when so many wait already that this one would wait too long.
    bool run(Lane lane, std::function<void(Service&)> job);

  private:
    struct Queue {
        std::deque<std::function<void(Service&)>> jobs;
        size_t longest = 0;
    };
    void work(Lane lane, std::promise<std::optional<QString>> opened);

    ServiceSettings settings_;
    MailOutbox& outbox_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    Queue quick_, password_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
