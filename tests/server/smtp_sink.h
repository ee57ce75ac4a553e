#pragma once
// A mail server that takes one message on 127.0.0.1 and keeps the whole
// conversation, so a test can read what the service handed over. It runs on
// a thread of its own because the service sends mail synchronously.

#include "loopback.h"

#include <QByteArray>

#include <cstring>
#include <thread>
#include <unistd.h>

class SmtpSink {
  public:
    SmtpSink() {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~SmtpSink() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Everything the client said, once it has said goodbye or hung up.
    QByteArray conversation() {
        if (thread_.joinable()) thread_.join();
        return transcript_;
    }

  private:
    void serve() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        auto say = [&](const char* line) {
            [[maybe_unused]] const ssize_t written = ::write(client, line, std::strlen(line));
        };
        say("220 sink ready\r\n");
        QByteArray pending;
        bool inData = false;
        char buffer[4096];
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) {
            transcript_.append(buffer, n);
            pending.append(buffer, n);
            for (qsizetype end; (end = pending.indexOf("\r\n")) >= 0;) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 2);
                if (inData) {
                    if (line == ".") {
                        inData = false;
                        say("250 queued\r\n");
                    }
                } else if (line.startsWith("EHLO")) {
                    say("250-sink\r\n250 8BITMIME\r\n");
                } else if (line.startsWith("DATA")) {
                    inData = true;
                    say("354 go ahead\r\n");
                } else if (line.startsWith("QUIT")) {
                    say("221 bye\r\n");
                    ::close(client);
                    return;
                } else {
                    say("250 ok\r\n");
                }
            }
        }
        ::close(client);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    QByteArray transcript_;
    std::thread thread_;
};
