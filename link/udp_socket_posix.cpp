// SPDX-License-Identifier: MIT
#include "link/udp_socket.h"

#include "link/ipv4_address.h"
#include "link/receive_each.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#ifdef __linux__
#include <sys/uio.h>
#endif

namespace tavro {

UdpSocket open_udp_socket()
{
#ifdef SOCK_CLOEXEC
    // Close-on-exec from the start: a program that starts another from a
    // thread of its own at this moment passes nothing on.
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
    // Where socket() takes no flags (macOS), fcntl: a new socket has no
    // other flags to keep, so each is set outright.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return NO_SOCKET;
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(fd);
        return NO_SOCKET;
    }
    return fd;
#endif
}

bool send_datagram(UdpSocket socket, std::string_view payload, const char* host,
                   std::uint16_t port)
{
    sockaddr_in to;
    if (socket == NO_SOCKET || !ipv4_address(host, port, to))
        return false;
    // A datagram socket raises no SIGPIPE, so no flag is needed against it.
    const auto sent = ::sendto(socket, payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(payload.size());
}

BindResult bind_udp_socket(UdpSocket socket, const char* host, std::uint16_t port)
{
    sockaddr_in address;
    if (socket == NO_SOCKET || !ipv4_address(host, port, address))
        return BindResult::failed;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == EADDRINUSE ? BindResult::in_use : BindResult::failed;
#ifdef __linux__
    // Without it a datagram read late can't be told from a fresh one.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
#endif
    return BindResult::bound;
}

std::optional<std::size_t> receive_datagram(UdpSocket socket, char* buffer, std::size_t capacity,
                                            Ipv4Endpoint* from)
{
    for (;;) {
        // A datagram longer than the buffer is cut to it: the size then
        // equals the capacity.
        sockaddr_in sender{};
        socklen_t sender_size = sizeof sender;
        const auto size = ::recvfrom(socket, buffer, capacity, 0,
                                     reinterpret_cast<sockaddr*>(&sender), &sender_size);
        if (size >= 0) {
            if (from)
                *from = ipv4_endpoint(sender);
            return static_cast<std::size_t>(size);
        }
        if (errno != EINTR)
            return std::nullopt;
    }
}

#ifdef __linux__
namespace {

// The kernel's time of arrival that `message` carries, on the steady
// clock; `now` where it carries none, or none that can be right (a
// translation of the call, as under qemu-user, may garble it).
std::chrono::steady_clock::time_point arrival(const msghdr& message,
                                              std::chrono::steady_clock::time_point now,
                                              const timespec& wall_now)
{
    for (const cmsghdr* note = CMSG_FIRSTHDR(&message); note;
         note = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(note))) {
        if (note->cmsg_level != SOL_SOCKET || note->cmsg_type != SCM_TIMESTAMPNS ||
            note->cmsg_len != CMSG_LEN(sizeof(timespec)))
            continue;
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(note), sizeof stamp);
        const auto age = std::chrono::seconds(wall_now.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(wall_now.tv_nsec - stamp.tv_nsec);
        if (age < std::chrono::nanoseconds(0) || age > std::chrono::minutes(1))
            return now;
        return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
    }
    return now;
}

}  // namespace

std::size_t receive_datagrams(UdpSocket socket, ReceivedDatagram* batch, std::size_t most)
{
    constexpr std::size_t AT_ONCE = 64;
    std::size_t taken = 0;
    while (taken < most) {
        const std::size_t asked = std::min(AT_ONCE, most - taken);
        mmsghdr messages[AT_ONCE]{};
        iovec parts[AT_ONCE];
        sockaddr_in senders[AT_ONCE];
        alignas(cmsghdr) char notes[AT_ONCE][CMSG_SPACE(sizeof(timespec)) + 64];
        for (std::size_t i = 0; i < asked; ++i) {
            parts[i] = {batch[taken + i].bytes.data(), batch[taken + i].bytes.size()};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_control = notes[i];
            messages[i].msg_hdr.msg_controllen = sizeof notes[i];
        }
        const int got = ::recvmmsg(socket, messages, static_cast<unsigned>(asked), MSG_DONTWAIT, nullptr);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const auto now = std::chrono::steady_clock::now();
        timespec wall_now;
        ::clock_gettime(CLOCK_REALTIME, &wall_now);
        for (int i = 0; i < got; ++i) {
            ReceivedDatagram& datagram = batch[taken + static_cast<std::size_t>(i)];
            datagram.size = std::min<std::size_t>(messages[i].msg_len, datagram.bytes.size());
            datagram.from = ipv4_endpoint(senders[i]);
            datagram.arrived = arrival(messages[i].msg_hdr, now, wall_now);
        }
        taken += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < asked)
            break;
    }
    return taken;
}
#else
std::size_t receive_datagrams(UdpSocket socket, ReceivedDatagram* batch, std::size_t most)
{
    return receive_each(socket, batch, most);
}
#endif

void close_udp_socket(UdpSocket socket)
{
    if (socket != NO_SOCKET)
        ::close(socket);
}

}  // namespace tavro
