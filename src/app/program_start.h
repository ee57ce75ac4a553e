#pragma once
// What the tavo command and the Tavo program both do before Tavo starts.

#include <string>

// This program's own path, as the kernel has it; empty when unknown.
std::string OwnProgramPath();

// Tesseract's OpenMP threads crowd each other out on small machines, and the
// limit only takes when it is in the environment before the library loads.
// Sets it, marked as Tavo's own, unless the user chose one: true when it did.
bool SetOcrThreadLimit();

// Once the OpenMP library has read it: browsers and the other programs Tavo
// starts must not inherit a limit meant for Tavo alone.
void DropOwnOcrThreadLimit();
