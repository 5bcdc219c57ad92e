// SPDX-License-Identifier: MIT
#include "link/udp_socket.h"

#include "link/ipv4_address.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return BindResult::bound;
    return errno == EADDRINUSE ? BindResult::in_use : BindResult::failed;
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

void close_udp_socket(UdpSocket socket)
{
    if (socket != NO_SOCKET)
        ::close(socket);
}

}  // namespace tavro
