// SPDX-License-Identifier: MIT
#pragma once

// A program of another user of this machine, with no account made for it:
// a child of the test that gives up root for uid 65534 ("nobody") and then
// uses the listener's port as such a program would, in the test's own
// network namespace.
#include <sys/types.h>

#include <string>

namespace another_user {

inline constexpr unsigned UID = 65534;

// Why no such child can be had here (only root can become another user),
// or "" where it can.
std::string unavailable();

// What the sender does with its socket once the datagram is out.
enum class Then { keeps_it_open, closes_it_at_once };

// Sends `payload` to 127.0.0.1:10787 from a socket of its own; `sent()`
// once it is out (and, for closes_it_at_once, the socket closed). A socket
// kept open stays until the sender is destroyed.
// Where it sends from: a port of its own (0), or `port` (with
// SO_REUSEADDR, as programs bind the ports they listen on). Connected
// elsewhere (to 127.0.0.2:9), it sends to the listener with sendto all
// the same.
struct From {
    unsigned short port = 0;
    bool connected_elsewhere = false;
};

// With `times` above 1 it sends that many, each from a socket of its own
// where it closes them at once (all closed once the last is out, so each
// has a port of its own), all from the one socket where it keeps it; at
// most MOST_TIMES.
inline constexpr int MOST_TIMES = 256;
class Sender {
public:
    Sender(const std::string& payload, Then then, From from = {}, int times = 1);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool sent() const { return done; }

private:
    pid_t child = -1;
    int told = -1;  // the child's end closes when it should end
    bool done = false;
};

// Holds 127.0.0.1:10787 and counts the datagrams that reach it. Shared,
// it sets SO_REUSEADDR first, as a socket of ours there may have.
enum class Sharing { alone, shared };

class PortHolder {
public:
    explicit PortHolder(Sharing sharing = Sharing::alone);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool holding() const { return held; }
    // The datagrams it has received so far, or -1 where it can't say.
    int received() const;

private:
    pid_t child = -1;
    int asks = -1;     // to the child: a byte asks for the count
    int answers = -1;  // from the child
    bool held = false;
};

}  // namespace another_user
