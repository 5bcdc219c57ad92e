// SPDX-License-Identifier: MIT
#pragma once

// The names by which the gain library's thread and the proxy's show
// themselves in a game (each thread's /proc/PID/task/TID/comm, at most 15
// characters): set once when the thread starts, they let tavro-volume tell
// which of the user's programs follow the level with nothing written and
// nothing woken. Where the program's OpenAL can't be controlled, a thread
// that only waits for the program's end carries the second name.
namespace tavro {

inline constexpr char LIBRARY_THREAD[] = "tavro-gain";
inline constexpr char LIBRARY_UNCONTROLLED_THREAD[] = "tavro-nogain";
// Under Wine the listener's socket is the Wine server's, not the game's:
// the proxy's thread says by its name which it does, once it knows.
inline constexpr char PROXY_PORT_THREAD[] = "tavro-wine-port";
inline constexpr char PROXY_FILE_THREAD[] = "tavro-wine-file";
inline constexpr char PROXY_UNCONTROLLED_THREAD[] = "tavro-wine-none";

// Why an OpenAL can't be controlled: the one reason there is.
inline constexpr char UNCONTROLLABLE_REASON[] = "this OpenAL has no thread-local contexts";

}  // namespace tavro
