#include "app/program_start.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

// Marks a limit Tavo set for itself rather than one the user chose.
constexpr const char* OwnThreadLimit = "TAVO_OWN_OMP_THREAD_LIMIT";

} // namespace

std::string OwnProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

bool SetOcrThreadLimit() {
    if (std::getenv("OMP_THREAD_LIMIT")) return false;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    setenv(OwnThreadLimit, "1", 1);
    return true;
}

void DropOwnOcrThreadLimit() {
    if (!std::getenv(OwnThreadLimit)) return;
    unsetenv("OMP_THREAD_LIMIT");
    unsetenv(OwnThreadLimit);
}
