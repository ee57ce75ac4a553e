/*
 * Takes mail from callers and, when it goes through SMTP, passes it to one background thread, so
 * that a slow server holds up no caller. post() and send() share the queue under one mutex, and a
 * condition variable wakes the thread for new mail or for stopping. A failed message goes back
 * into the queue with a later due time until its tries run out.
 */
#include "mail_outbox.h"

#include <algorithm>
#include <cstdio>

namespace {

// Beyond this many unsent messages the mail server is gone: say so at once.
constexpr size_t LongestQueue = 10000;

} // namespace

MailOutbox::MailOutbox(Mailer mailer) : mailer_(std::move(mailer)) {
    if (mailer_.throughSmtp()) sender_ = std::thread([this] { send(); });
}

MailOutbox::~MailOutbox() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    waiting_.notify_all();
    if (sender_.joinable()) sender_.join();
}

bool MailOutbox::post(const QString& to, const QString& subject, const QString& body) {
    if (!mailer_.throughSmtp()) return mailer_.send(to, subject, body);
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= LongestQueue) return false;
        queue_.push_back({to, subject, body, 0, std::chrono::steady_clock::now()});
    }
    waiting_.notify_all();
    return true;
}

void MailOutbox::send() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The message due first; one waiting for a retry lets the others pass.
        auto next =
            std::min_element(queue_.begin(), queue_.end(),
                             [](const Message& a, const Message& b) { return a.due < b.due; });
        // Checked before every wait and after every delivery, so stopping waits for at most the
        // message under way.
        if (stopping_) return;
        if (next == queue_.end()) {
            waiting_.wait(lock);
            continue;
        }
        if (next->due > std::chrono::steady_clock::now()) {
            waiting_.wait_until(lock, next->due);
            continue;
        }
        Message message = std::move(*next);
        queue_.erase(next);
        // Delivery runs unlocked so that post() can go on; the message was moved out first because
        // the queue may change meanwhile.
        lock.unlock();
        const bool sent = mailer_.send(message.to, message.subject, message.body);
        lock.lock();
        if (sent) continue;
        // With four pauses, tries of 0 to 3 wait 10, 60, 300 and 1800 seconds; the fifth failure
        // finds 4 and drops the message.
        if (message.tries >= int(std::size(Retries))) {
            std::fprintf(stderr, "tavo-server: a mail was dropped after %d tries\n",
                         message.tries + 1);
            continue;
        }
        message.due = std::chrono::steady_clock::now() + Retries[message.tries++];
        queue_.push_back(std::move(message));
    }
}
