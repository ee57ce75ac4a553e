#pragma once
// How Tavo ends: through the event loop, so that the history writer finishes
// what it was handed, whether "Exit Tavo", "tavo --quit" or a signal asked.

// Ends Tavo. Also when asked while Tavo is still launching, inside a nested
// event loop (a keyring call): QCoreApplication::quit() alone is lost then,
// as the application's own loop has not started.
void QuitTavo();

// Runs the application's event loop, unless Tavo was asked to end already.
int RunUntilQuit();

// SIGTERM (a session logging out, systemd, kill) and SIGINT (Ctrl+C in a
// terminal) end Tavo the way "Exit Tavo" does. Call once, after the
// application object exists.
void QuitOnTerminationSignals();
