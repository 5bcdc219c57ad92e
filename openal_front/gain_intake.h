// SPDX-License-Identifier: MIT
#pragma once

#include "link/udp_socket.h"
#include "listener/sender_check.h"
#include "openal_front/context_gains.h"
#include "openal_front/front_lines.h"

#include <mutex>
#include <optional>
#include <string>

// How a gain from outside (a datagram, the settings file) reaches the
// program's contexts, for the gain library's thread and the proxy's.
namespace tavro::front {

// Reads every datagram waiting on `socket`, without blocking: the newest
// gain that `senders` takes, if any. `say` hears why a datagram was dropped.
std::optional<double> newest_gain(UdpSocket socket, SenderCheck& senders, const Say& say);

// Takes `gain` (0 to 1) as ours and applies it to every live context,
// saying so under the debug switch. The OpenAL in use is looked up before
// the lock is taken: the look may take the loader's lock.
template <typename Side>
void take_gain_from_outside(double gain)
{
    const OpenALFunctions& al = Side::openal();
    ContextGains& state = context_gains();
    const std::lock_guard<std::mutex> held(state.lock);
    const auto taken = static_cast<float>(gain);
    if (take_gain(state, taken, al) && Side::debug())
        Side::say(applied_line(taken, state.contexts.size()));
}

// What waits on the listener's socket: its newest gain taken.
template <typename Side>
void take_waiting_gains(UdpSocket socket, SenderCheck& senders)
{
    const Say say = Side::debug() ? Say([](const std::string& text) { Side::say(text); }) : Say();
    if (const auto gain = newest_gain(socket, senders, say))
        take_gain_from_outside<Side>(*gain);
}

}  // namespace tavro::front
