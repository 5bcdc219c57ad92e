// SPDX-License-Identifier: MIT
#include "listener/gain_receiver.h"

#include "link/gain_datagram.h"
#include "link/udp_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <string_view>
#include <thread>

namespace tavro {

int open_gain_receiver(const char* host, std::uint16_t port, std::chrono::milliseconds patience)
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const int fd = open_udp_socket();
        if (fd < 0)
            return -1;
        const int error = bind_udp_socket(fd, host, port);
        if (error == 0)
            return fd;
        close_udp_socket(fd);
        if (error != EADDRINUSE || std::chrono::steady_clock::now() >= give_up)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int receive_gains(int fd, const std::function<void(double)>& apply)
{
    int applied = 0;
    // One byte more than a gain needs: a longer datagram shows as too long.
    char buffer[GAIN_DATAGRAM_SIZE + 1];
    for (;;) {
        const auto size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return applied;  // nothing more waiting
        }
        if (static_cast<std::size_t>(size) != GAIN_DATAGRAM_SIZE)
            continue;
        if (const auto gain = parse_gain_datagram(std::string_view(buffer, GAIN_DATAGRAM_SIZE))) {
            apply(*gain);
            ++applied;
        }
    }
}

}  // namespace tavro
