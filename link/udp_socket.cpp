#include "link/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro {

int open_udp_socket()
{
    // Non-blocking, so a full send buffer drops the datagram instead of
    // stalling the window.
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

bool send_datagram(int fd, std::string_view payload, const char* host, std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (fd < 0 || ::inet_pton(AF_INET, host, &to.sin_addr) != 1)
        return false;
    const auto sent = ::sendto(fd, payload.data(), payload.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(payload.size());
}

void close_udp_socket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

}  // namespace tavro
