#pragma once
// Mail on its way out. A request never waits for a mail server: messages
// for SMTP are queued in memory and sent by a thread of their own, tried
// again with growing pauses when the server does not take them. They hold
// verification codes and reset links, which the database keeps only as
// hashes, so they are never written to it; a restart drops what was still
// queued, and the person asks for another code. Mail written to a folder
// is a local file and is written at once.

#include "mailer.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class MailOutbox {
  public:
    explicit MailOutbox(Mailer mailer);
    ~MailOutbox();
    MailOutbox(const MailOutbox&) = delete;
    MailOutbox& operator=(const MailOutbox&) = delete;

    // Sends or queues the message; false when it could not be written, or
    // the queue is full.
    bool post(const QString& to, const QString& subject, const QString& body);

    // The pauses before each further try of a message the server did not take.
    static constexpr std::chrono::seconds Retries[] = {
        std::chrono::seconds(10), std::chrono::seconds(60), std::chrono::seconds(300),
        std::chrono::seconds(1800)};

  private:
    struct Message {
        QString to, subject, body;
        int tries = 0;
        std::chrono::steady_clock::time_point due;
    };
    void send();

    Mailer mailer_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<Message> queue_;
    bool stopping_ = false;
    std::thread sender_;
};
