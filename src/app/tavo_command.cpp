// The tavo command. Desktop shortcuts run "tavo --toggle" for every press, so
// a request to a Tavo that already runs must not wait for the GUI libraries
// to load: this command links nothing beyond QtCore, hands the request over
// and ends. Anything else starts the Tavo program, installed beside it.

#include "app/instance_request.h"
#include "app/program_start.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <variant>

int main(int argc, char* argv[]) {
    const std::variant<int, Request> outcome = AnswerWithoutStarting(argc, argv);
    if (const int* status = std::get_if<int>(&outcome)) return *status;

    const std::string self = OwnProgramPath();
    const std::string program = self.substr(0, self.rfind('/') + 1) + TAVO_PROGRAM_FROM_COMMAND;
    // Set before the program loads Tesseract, so it need not start over.
    SetOcrThreadLimit();
    execv(program.c_str(), argv);
    std::fprintf(stderr, "Tavo: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
