// SPDX-License-Identifier: MIT
#include "tests/support/own_network.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Puts the calling process into its own network namespace on Linux and brings the loopback there
// up; elsewhere it only prints a message. It tries the network namespace alone first, and when
// that fails it enters a user namespace and tries again. Failures go to standard error and never
// stop the caller.
bool write_file(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

// Keeps the user and group as they are seen from outside, so files the
// test makes stay the user's own.
bool enter_user_namespace()
{
    // Read before the unshare: inside the new namespace, unmapped ids read as the overflow id.
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    if (::unshare(CLONE_NEWUSER) != 0)
        return false;
    // Without privileges the kernel refuses the gid_map write until setgroups is denied, so this
    // comes first.
    write_file("/proc/self/setgroups", "deny");
    // Inside id, outside id, count: user 1000 writes "1000 1000 1".
    return write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
           write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

// A new namespace's loopback starts down.
bool bring_loopback_up()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // Added to the flags just read, so the interface keeps its others.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

void enter_own_network()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        // Saved because the second attempt overwrites errno; the message gives the first refusal.
        const int as_user = errno;
        if (!enter_user_namespace() || ::unshare(CLONE_NEWNET) != 0) {
            std::fprintf(stderr,
                         "tests: no network namespace of their own here (%s); they use the "
                         "machine's loopback\n",
                         std::strerror(as_user));
            return;
        }
    }
    if (!bring_loopback_up())
        std::fprintf(stderr, "tests: the loopback of their own network won't come up (%s)\n",
                     std::strerror(errno));
}

#else

void enter_own_network()
{
    std::fprintf(stderr, "tests: no network namespaces on this platform; they use the "
                         "machine's loopback\n");
}

#endif
