#pragma once
// The asking side of the instance channel: what a start does when a Tavo
// already runs. It needs nothing beyond QtCore, so the small tavo command a
// desktop shortcut runs is done before a GUI program would have loaded.

#include "app/command_line.h"

#include <QByteArray>
#include <QString>

#include <variant>

// Where the running Tavo listens: a name in the runtime folder that follows
// the history folder, so a second HOME is a second Tavo.
QString InstanceSocketPath();

enum class InstanceAnswer { Taken, NoneRunning, ForeignSocket };

// Hands a one-word request to the running Tavo.
InstanceAnswer AskRunningTavo(const QByteArray& word);

// What a start says on stderr when the running Tavo did not take its request.
const char* UnansweredText(InstanceAnswer answer);

// Carries out the command line when that needs no Tavo of this process:
// usage, version, a bad option, or a request the running Tavo takes. Returns
// the exit status then, else the request a Tavo starting now carries out.
std::variant<int, Request> AnswerWithoutStarting(int argc, char* argv[]);
