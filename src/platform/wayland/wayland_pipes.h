#pragma once
// The pipes a Wayland copy travels through: the owner writes into the one its
// reader made. Both ends are bounded in time, so that a program that stops
// reading or writing holds up only the thread doing it, never for long.

#include "platform/desktop/clipboard_contents.h"

#include <QByteArray>

#include <functional>

// A pipe whose ends close on exec, the read end not blocking; false when the
// system has no descriptor left.
bool MakeReadPipe(int ends[2]);

// What the owner writes into fd until it closes its end, at most limit
// bytes; gives up when a part takes longer than AnswerTimeoutMs or
// stillWanted() turns false. Blocks; fd stays open.
FormatAnswer ReadPipe(int fd, qsizetype limit, const std::function<bool()>& stillWanted);

// Writes bytes into fd for a program that pastes, and closes it; gives up
// when it takes a part for longer than AnswerTimeoutMs or closes its end.
// Blocks.
void WritePipe(int fd, const QByteArray& bytes);
