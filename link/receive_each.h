// SPDX-License-Identifier: MIT
#pragma once

#include "link/udp_socket.h"

// A batch read one datagram at a time, where the system has no call that
// takes many, nor a time of arrival: the time of reading stands for it.
namespace tavro {

inline std::size_t receive_each(UdpSocket socket, ReceivedDatagram* batch, std::size_t most)
{
    std::size_t taken = 0;
    for (; taken < most; ++taken) {
        ReceivedDatagram& datagram = batch[taken];
        const auto size =
            receive_datagram(socket, datagram.bytes.data(), datagram.bytes.size(), &datagram.from);
        if (!size)
            break;
        datagram.size = *size;
        datagram.arrived = std::chrono::steady_clock::now();
    }
    return taken;
}

}  // namespace tavro
