// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in a terminal) end
// the program the way its close box does, so what the window shows is
// stored. The signal only writes a byte to a socket pair; `end` runs later,
// from the event loop. SIGXFSZ is ignored, so a file size limit fails a
// save the way a full disk does instead of killing the program.
bool route_exit_signals(QObject* owner, std::function<void()> end);
