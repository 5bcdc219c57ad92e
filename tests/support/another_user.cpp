// SPDX-License-Identifier: MIT
#include "tests/support/another_user.h"

#include "link/listener_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>

namespace another_user {
namespace {

// In the child, between fork and _exit: system calls only, since the test
// may run other threads.
bool become_another_user()
{
    // The order matters: groups and gid go while the process is still root, since giving up the
    // uid first takes away the right to change them.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(UID, UID, UID) == 0 &&
           ::setresuid(UID, UID, UID) == 0 && ::geteuid() == UID;
}

sockaddr_in listener_address()
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(tavro::PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

void say(int fd, char what)
{
    while (::write(fd, &what, 1) < 0 && errno == EINTR) {
    }
}

// Gives 0 both at the end of the pipe and on an error, so 0 stands for "the other side is gone"
// and is no byte that either side sends.
char heard(int fd)
{
    char what = 0;
    ssize_t size;
    while ((size = ::read(fd, &what, 1)) < 0 && errno == EINTR) {
    }
    return size == 1 ? what : 0;
}

// Forks a child that runs `body` as uid 65534 with `down` (read) and `up`
// (write) ends of two pipes; returns its pid, the parent's ends set.
template <typename Body>
pid_t spawn(int& to_child, int& from_child, Body body)
{
    int down[2], up[2];
    // Close-on-exec keeps a program started by exec from holding a copy of an end, which would
    // hide the end of the pipe from its reader.
    if (::pipe2(down, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return -1;
    }
    // If fork fails, the parent's ends are still handed back with -1, and `end` closes them
    // without waiting for anyone.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(down[1]);
        ::close(up[0]);
        if (!become_another_user()) {
            // No caller takes 'F' for success: they wait for 'Y', 'S' or 'B'.
            say(up[1], 'F');
            ::_exit(1);
        }
        body(down[0], up[1]);
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_child = down[1];
    from_child = up[0];
    return child;
}

void end(pid_t& child, int& a, int& b)
{
    // Closed before the wait: a child blocked in `heard(down)` wakes only when this end closes, so
    // waiting first would hang.
    for (int* fd : {&a, &b}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // Without this check a pid of -1 would make waitpid wait for any child of the test.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    child = -1;
}

}  // namespace

std::string unavailable()
{
    // Tried once: root in a user namespace of its own has no uid 65534.
    static const bool possible = [] {
        int to_child = -1, from_child = -1;
        pid_t child = spawn(to_child, from_child, [](int, int up) { say(up, 'Y'); });
        const bool became = child > 0 && heard(from_child) == 'Y';
        end(child, to_child, from_child);
        return became;
    }();
    return possible ? "" : "only root can run a program as another user (uid 65534) here";
}

Sender::Sender(const std::string& payload, Then then, From from, int times)
{
    int from_child = -1;
    // Capturing by reference works across the fork, as the child has its own copy of this stack
    // frame while the constructor's arguments still live.
    child = spawn(told, from_child, [&](int down, int up) {
        const sockaddr_in to = listener_address();
        int socket = -1;
        // No allocation here, between fork and _exit.
        int sent_from[MOST_TIMES];
        int closing = 0;
        bool out = true;
        // The cap also bounds `sent_from`, which gains at most one entry a round. The first
        // failure ends the loop.
        for (int sent = 0; out && sent < std::min(times, MOST_TIMES); ++sent) {
            if (socket < 0)
                socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            bool placed = socket >= 0;
            // Only the first socket takes the given port. With port 0 the bind is skipped and the
            // kernel picks a port at the first send.
            if (placed && sent == 0 && from.port != 0) {
                const int on = 1;
                sockaddr_in at = listener_address();
                at.sin_port = htons(from.port);
                placed = ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                         ::bind(socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
            }
            if (placed && sent == 0 && from.connected_elsewhere) {
                sockaddr_in elsewhere = listener_address();
                elsewhere.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
                elsewhere.sin_port = htons(9);
                placed = ::connect(socket, reinterpret_cast<const sockaddr*>(&elsewhere),
                                   sizeof elsewhere) == 0;
            }
            out = placed && ::sendto(socket, payload.data(), payload.size(), 0,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                                static_cast<ssize_t>(payload.size());
            // A socket whose send failed is listed as well, so it is closed with the others.
            if (then == Then::closes_it_at_once && socket >= 0) {
                sent_from[closing++] = socket;
                socket = -1;
            }
        }
        // Closed once all are out: each from a port of its own.
        while (closing > 0)
            ::close(sent_from[--closing]);
        say(up, out ? 'S' : 'F');
        heard(down);  // until the parent's end closes
    });
    // Blocks until the child reports, so the constructor returns only after the sends are over; a
    // child that dies early reads as 0, and `done` stays false.
    done = child > 0 && heard(from_child) == 'S';
    if (from_child >= 0)
        ::close(from_child);
}

Sender::~Sender()
{
    int none = -1;
    end(child, told, none);
}

PortHolder::PortHolder(Sharing sharing)
{
    child = spawn(asks, answers, [sharing](int down, int up) {
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in at = listener_address();
        const int on = 1;
        if (socket >= 0 && sharing == Sharing::shared)
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (socket < 0 ||
            ::bind(socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            say(up, 'F');
            return;
        }
        say(up, 'B');
        std::int32_t count = 0;
        for (;;) {
            pollfd ready[2] = {{socket, POLLIN, 0}, {down, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 && errno != EINTR)
                return;
            char buffer[64];
            // Empties the queue before any request is answered, so the count covers all that had
            // arrived. An empty datagram counts (recv gives 0), and one over 64 bytes is cut but
            // still counts once.
            while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
                ++count;
            // POLLHUP comes when the parent closes `asks`; the read then gives 0 and the child
            // ends.
            if (ready[1].revents & (POLLIN | POLLHUP)) {
                if (heard(down) == 0)
                    return;
                while (::write(up, &count, sizeof count) < 0 && errno == EINTR) {
                }
            }
        }
    });
    held = child > 0 && heard(answers) == 'B';
}

PortHolder::~PortHolder()
{
    end(child, asks, answers);
}

int PortHolder::received() const
{
    if (!held)
        return -1;
    // Whatever is still on its way on the loopback is in the holder's
    // queue by now: the count is asked for after it.
    say(asks, '?');
    std::int32_t count = -1;
    ssize_t size;
    while ((size = ::read(answers, &count, sizeof count)) < 0 && errno == EINTR) {
    }
    // A holder that has ended gives a read of 0 bytes, which turns into -1, not a count of 0.
    return size == sizeof count ? count : -1;
}

}  // namespace another_user
