// SPDX-License-Identifier: MIT
#include "listener/gain_receiver.h"

#include "link/gain_datagram.h"
#include "link/udp_socket.h"

#include <string_view>
#include <thread>

namespace tavro {

UdpSocket open_gain_receiver(const char* host, std::uint16_t port,
                             std::chrono::milliseconds patience)
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const UdpSocket socket = open_udp_socket();
        if (socket == NO_SOCKET)
            return NO_SOCKET;
        const BindResult bound = bind_udp_socket(socket, host, port);
        if (bound == BindResult::bound)
            return socket;
        close_udp_socket(socket);
        if (bound != BindResult::in_use || std::chrono::steady_clock::now() >= give_up)
            return NO_SOCKET;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int receive_gains(UdpSocket socket, SenderCheck& senders, const std::function<void(double)>& apply,
                  const Say& say, int most)
{
    int applied = 0;
    // One byte more than a gain needs: a longer datagram fills it and so
    // shows as too long, on every platform.
    char buffer[GAIN_DATAGRAM_SIZE + 1];
    Ipv4Endpoint from;
    for (int read = 0; most <= 0 || read < most; ++read) {
        const auto size = receive_datagram(socket, buffer, sizeof buffer, &from);
        if (!size)
            break;
        if (*size != GAIN_DATAGRAM_SIZE)
            continue;
        const auto gain = parse_gain_datagram(std::string_view(buffer, GAIN_DATAGRAM_SIZE));
        // Only a gain is looked up: what can't be one costs nothing more.
        if (gain && senders.takes(from, say)) {
            apply(*gain);
            ++applied;
        }
    }
    return applied;
}

}  // namespace tavro
