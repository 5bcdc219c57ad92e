// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

// The user's own programs in which the gain library or the proxy has seen
// an OpenAL context: what the window, `tavro-volume --status` and an
// action's notification say of the games that follow the level. Read from
// what /proc already shows of them (the threads the library and the proxy
// name, the file of ours they map, the listener's socket, as the kernel
// names it in this network, among their descriptors): nothing is written by a game, and nothing is left behind
// by one that ends, however it ends.
namespace tavro {

enum class Following {
    holding_port,    // it holds the listener's port: the window's datagrams reach it
    settings_file,   // another holds the port: it follows the settings file
    not_controlled,  // its OpenAL can't be controlled (UNCONTROLLABLE_REASON)
};

struct Follower {
    long pid = 0;          // the Linux process, also for a game under Wine
    std::string name;      // its executable's file name (a Windows game's .exe), shown safe
    int bits = 64;         // the word size of the library or the proxy it runs
    bool windows = false;  // a Windows game under Wine, through the proxy
    Following following = Following::holding_port;
};

// This user's programs in this network (the window's datagrams reach no
// other) that follow the level, or can't, in order of process id, read
// from the /proc at `proc`; none where it can't be read (or on a system
// without one).
std::optional<std::vector<Follower>> find_followers(const std::string& proc = "/proc");

// "supertuxkart (process 4242, 64-bit): follows it, holding the port".
std::string follower_line(const Follower& follower);

// The names of those that follow it: "A", "A and B", "A, B and C"; empty
// where none does.
std::string following_names(const std::vector<Follower>& followers);

// `raw` with each control character and each byte that isn't part of
// UTF-8 shown as "?".
std::string shown_name(const std::string& raw);

}  // namespace tavro
