// SPDX-License-Identifier: MIT
#include "link/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavro {

// Wraps the POSIX calls that open, bind, send on and close an IPv4 UDP socket. Sending and binding
// both build their address through ipv4_address first and stop before the socket call when the
// host doesn't parse.
int open_udp_socket()
{
    // Non-blocking, so a full send buffer drops the datagram instead of
    // stalling the window.
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

namespace {

bool ipv4_address(const char* host, std::uint16_t port, sockaddr_in& address)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton gives 0, not a negative error, for text that is no dotted address.
    return ::inet_pton(AF_INET, host, &address.sin_addr) == 1;
}

}  // namespace

bool send_datagram(int fd, std::string_view payload, const char* host, std::uint16_t port)
{
    sockaddr_in to;
    if (fd < 0 || !ipv4_address(host, port, to))
        return false;
    const auto sent = ::sendto(fd, payload.data(), payload.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(payload.size());
}

// Returns 0 once bound, otherwise an errno value; EINVAL also stands for a host that doesn't
// parse.
int bind_udp_socket(int fd, const char* host, std::uint16_t port)
{
    sockaddr_in address;
    if (!ipv4_address(host, port, address))
        return EINVAL;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    return 0;
}

void close_udp_socket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

}  // namespace tavro
