#pragma once
// A disk with no room left, for the tests of what Tavo does when the history
// cannot be saved. It works on the test's own process, so it stops root's
// writes too, which a folder's mode would not.

#include <csignal>
#include <sys/resource.h>

// While it lives, no file may grow past a few bytes (or `room`), as on a
// full disk.
class FullDisk {
  public:
    explicit FullDisk(rlim_t room = 64) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &unlimited_);
        struct rlimit full = unlimited_;
        full.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &unlimited_);
        std::signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

  private:
    struct rlimit unlimited_ {};
    void (*previous_)(int);
};
