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

// Claims the listener's port, then drains gain datagrams from it: receive_gains reads the socket
// that open_gain_receiver returns, and closing it is left to the caller. The deadline is checked
// after a refused bind, so even zero patience gets one attempt.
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

constexpr std::chrono::milliseconds BATCH_PAUSE_AFTER_DROPS{2};

struct Candidate {
    Ipv4Endpoint from;
    double gain;
    std::chrono::steady_clock::time_point arrived;
};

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
    SocketOwners owners(LOOK_WITHIN);
    // Each sender's newest, newest first, while fresh enough to look at.
    std::vector<const Candidate*> newest;
    std::unordered_set<std::uint64_t> seen;
    const auto now = std::chrono::steady_clock::now();
    std::size_t left = 0;
    for (auto gain = gains.rbegin(); gain != gains.rend(); ++gain) {
        if (now - gain->arrived > LOOK_WITHIN) {
            left = static_cast<std::size_t>(gains.rend() - gain);
            break;
        }
        if (seen.insert(gain->from.key()).second)
            newest.push_back(&*gain);
    }
    if (newest.size() > 1) {
        std::vector<Ipv4Endpoint> from;
        for (const Candidate* gain : newest)
            from.push_back(gain->from);
        senders.look_ahead(from, owners);
    }
    for (const Candidate* gain : newest) {
        if (std::chrono::steady_clock::now() - gain->arrived > LOOK_WITHIN) {
            left = static_cast<std::size_t>(gain - gains.data()) + 1;
            break;
        }
        if (senders.takes(gain->from, gain->arrived, owners, say)) {
            apply(gain->gain);
            return 1;
        }
    }
    if (left > 0 && say)
        say("left " + std::to_string(left) + (left == 1 ? " gain" : " gains") +
            " unlooked: waited longer than " +
            std::to_string(LOOK_WITHIN.count()) +
            " ms");
    // Only others' datagrams came: a flood, it may be. The next batch
    // waits a moment, so that it is one of many datagrams, not one of
    // one, and the fixed cost of a batch (a wake-up, a netlink socket) is
    // shared among them; a gain of ours in it is still applied far within
    // LOOK_WITHIN.
    std::this_thread::sleep_for(BATCH_PAUSE_AFTER_DROPS);
    return 0;
}

}  // namespace tavro
