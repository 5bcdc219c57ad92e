// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The proxy's one thread, started at the game's first context: it holds
// 127.0.0.1:10787 and applies each gain that arrives; where another
// listener holds the port, it follows the settings file the window writes
// instead. It sleeps until something happens, and never holds the game's
// exit (Windows ends it with the process).
namespace tavro::proxy {

void start_proxy_thread();

// Where the game's OpenAL can't be controlled: once per process, a thread
// that takes nothing and only waits, named so that tavro-volume can say
// why the game keeps its own level.
void start_uncontrolled_proxy_thread();

// The settings file the Linux window writes, as this Windows program sees
// it: under Wine below the Linux home (WINEHOMEDIR, shown through a drive
// such as Z:), on Windows itself below the user's profile folder, as UTF-8
// text whatever the names. Empty where neither is known.
std::string settings_file_seen_from_windows();

}  // namespace tavro::proxy
