#pragma once
// The threads that answer requests, each with its own database connection
// (a QtSql connection belongs to one thread) and its own Service. Two
// lanes: password hashing, slow on purpose, has threads of its own, so that
// guessing passwords never holds up another account's list or save.

#include "service.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

int DefaultPasswordThreads();
// Threads that answer everything else wait on the database more than they
// compute: SQLite writes one change at a time, so more of them only wait
// longer, while PostgreSQL commits many side by side and keeps up with
// clients only with as many connections. Room is left, under PostgreSQL's
// usual hundred connections, for a few copies of the service.
int DefaultQuickThreads(const QString& database);

struct ServiceSettings {
    QString database; // as Store::open takes it
    Limits limits;
    QUrl resetPage;
    int quickThreads = 0; // none given: as many as DefaultQuickThreads says
    // Each Argon2 hash takes a core and 64 MiB: one a core, four at most.
    int passwordThreads = DefaultPasswordThreads();
    // The program, for the command a reset mail names.
    QString program = QStringLiteral("tavo-server");
    // A password try that waited this long for a thread has lost its client,
    // whose own time-out is as long: it is answered "busy", not hashed.
    std::chrono::milliseconds passwordPatience{20000};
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
    // when so many wait already that this one would wait too long. A
    // password job that waited past the lane's patience runs late instead.
    bool run(Lane lane, std::function<void(Service&)> job, std::function<void()> late = {});

  private:
    struct Job {
        std::function<void(Service&)> run;
        std::function<void()> late;
        std::chrono::steady_clock::time_point queued;
    };
    struct Queue {
        std::deque<Job> jobs;
        size_t longest = 0;
        std::condition_variable ready; // a job came, or the pool stops
    };
    void work(Lane lane, std::promise<std::optional<QString>> opened);

    ServiceSettings settings_;
    MailOutbox& outbox_;
    std::mutex mutex_;
    Queue quick_, password_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
