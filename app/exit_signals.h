// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in a terminal) end
// the program the way its close box does, so what the window shows is
// stored. The signal only writes a byte to a socket pair; `end` runs later,
// from the event loop. Before the event loop runs (while start-up waits for
// the session bus, say) nothing has changed yet, and a signal ends the
// program at once with status 0. SIGXFSZ is ignored, so a file size limit fails a
// save the way a full disk does instead of killing the program.
// First thing in main: until route_exit_signals() has an event loop to
// route them to, the signals end the program at once.
void catch_exit_signals();
bool route_exit_signals(QObject* owner, std::function<void()> end);
