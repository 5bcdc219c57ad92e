// SPDX-License-Identifier: MIT
#include "openal_front/gain_intake.h"

#include "listener/gain_receiver.h"

namespace tavro::front {

std::optional<double> newest_gain(UdpSocket socket, SenderCheck& senders, const Say& say)
{
    std::optional<double> newest;
    // Each gain handed over overwrites the last: 0.2 then 0.5 returns 0.5, and no call at all
    // returns nullopt.
    receive_gains(socket, senders, [&](double gain) { newest = gain; }, say);
    return newest;
}

}  // namespace tavro::front
