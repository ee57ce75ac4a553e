#pragma once
// SIGTERM (a session logging out, systemd, kill) and SIGINT (Ctrl+C in a
// terminal) end Tavo the way "Exit Tavo" does: through the event loop, so
// that the history writer finishes what it was handed.

// Makes both signals quit the application's event loop. Call once, after the
// application object exists.
void QuitOnTerminationSignals();
