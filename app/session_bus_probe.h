// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

// Whether the session bus answers at all, asked the way every client
// starts: connect to its socket and offer to authenticate. A bus daemon
// that is stopped (by a debugger, say) or a socket that accepts and never
// answers would leave Qt's own connection waiting without end; this asks
// with a deadline. Only unix: addresses (path and abstract) are asked; any
// other kind is taken to answer, and left to Qt.
bool session_bus_answers(const std::string& address, std::chrono::milliseconds patience);
