// SPDX-License-Identifier: MIT
#include "tests/support/udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

// Binds a nonblocking UDP socket to the loopback and collects its datagrams as strings. Arrivals
// pass through drain into `received`, which take and wait_for hand over and leave empty. When the
// socket can't be made or bound, fd stays -1.
UdpReceiver::UdpReceiver(std::uint16_t port)
{
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
}

UdpReceiver::~UdpReceiver()
{
    if (fd >= 0)
        ::close(fd);
}

void UdpReceiver::drain(int wait_ms)
{
    // poll ignores a negative descriptor, so an unbound receiver just waits out the time.
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0)
        return;
    char buffer[2048];
    for (;;) {
        const auto size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is an empty datagram and is recorded; a negative size means the queue is empty.
        if (size < 0)
            return;
        received.emplace_back(buffer, static_cast<std::size_t>(size));
    }
}

std::vector<std::string> UdpReceiver::take()
{
    drain(0);
    return std::exchange(received, {});
}

std::vector<std::string> UdpReceiver::wait_for(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    drain(0);
    // Short waits let the deadline be checked again.
    while (received.size() < count && std::chrono::steady_clock::now() < deadline)
        drain(50);
    return std::exchange(received, {});
}
