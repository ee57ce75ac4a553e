#pragma once
// What the tavo program is asked on its command line, and the words a later
// start hands the running Tavo for it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

enum class Request { Start, Toggle, Show, Snipe, Settings, Quit, Version, Help };

// The request of these arguments (the program's name left out); nullopt for
// anything else, with what was wrong in problem.
std::optional<Request> ParseCommandLine(const QStringList& arguments, QString* problem);

// The options and what each does, as --help prints them.
QString CommandLineUsage();

// Whether the request goes to a running Tavo and never starts one.
bool NeedsRunningTavo(Request request);

// The word for a request on the instance channel, and back; unknown words are nullopt.
QByteArray RequestWord(Request request);
std::optional<Request> RequestForWord(const QByteArray& word);
