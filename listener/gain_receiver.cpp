// SPDX-License-Identifier: MIT
#include "listener/gain_receiver.h"

#include "link/gain_datagram.h"
#include "link/udp_socket.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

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

namespace {

struct Candidate {
    Ipv4Endpoint from;
    double gain;
    std::chrono::steady_clock::time_point arrived;
};

std::uint64_t sender_key(const Ipv4Endpoint& from)
{
    std::uint64_t key = from.port;
    for (const unsigned char byte : from.address)
        key = key << 8 | byte;
    return key;
}

// The gains waiting on the socket, oldest first: what can't be one costs
// nothing more than its read.
std::vector<Candidate> waiting_gains(UdpSocket socket, std::size_t most)
{
    std::vector<Candidate> gains;
    std::array<ReceivedDatagram, 64> chunk;
    for (std::size_t read = 0; read < most;) {
        const std::size_t got = receive_datagrams(socket, chunk.data(), std::min(chunk.size(), most - read));
        for (std::size_t i = 0; i < got; ++i) {
            if (chunk[i].size != GAIN_DATAGRAM_SIZE)
                continue;
            if (const auto gain = parse_gain_datagram(std::string_view(chunk[i].bytes.data(), GAIN_DATAGRAM_SIZE)))
                gains.push_back({chunk[i].from, *gain, chunk[i].arrived});
        }
        read += got;
        if (got < chunk.size())
            break;
    }
    return gains;
}

}  // namespace

int receive_gains(UdpSocket socket, SenderCheck& senders, const std::function<void(double)>& apply,
                  const Say& say, int most)
{
    // Where nothing bounds the read, the socket's own queue does (a few
    // hundred datagrams); this is only its backstop.
    constexpr std::size_t MOST_AT_ONCE = 4096;
    const std::vector<Candidate> gains =
        waiting_gains(socket, most > 0 ? static_cast<std::size_t>(most) : MOST_AT_ONCE);
    if (gains.empty())
        return 0;
    SocketOwners owners;
    std::unordered_set<std::uint64_t> looked;
    for (auto newest = gains.rbegin(); newest != gains.rend(); ++newest) {
        if (std::chrono::steady_clock::now() - newest->arrived > LOOK_WITHIN) {
            if (say) {
                const auto left = gains.rend() - newest;
                say("left " + std::to_string(left) + (left == 1 ? " gain" : " gains") +
                    " unlooked: waited longer than " + std::to_string(LOOK_WITHIN.count()) +
                    " ms");
            }
            break;
        }
        if (!looked.insert(sender_key(newest->from)).second)
            continue;
        if (senders.takes(newest->from, newest->arrived, owners, say)) {
            apply(newest->gain);
            return 1;
        }
    }
    return 0;
}

}  // namespace tavro
