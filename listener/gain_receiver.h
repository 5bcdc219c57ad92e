// SPDX-License-Identifier: MIT
#pragma once

#include "link/udp_socket.h"
#include "listener/sender_check.h"

#include <chrono>
#include <cstdint>
#include <functional>

// The listening end of the gain datagram, for any program that plays sound:
// it holds the listener's port, so that Tavro Volume's probe finds it, and
// reads gains without blocking.
namespace tavro {

// A socket bound to host:port, or NO_SOCKET. The sender's probe holds the
// port for an instant every two seconds, so a bind refused as "in use" is
// retried until `patience` has passed; only then is the port taken.
UdpSocket open_gain_receiver(const char* host, std::uint16_t port,
                             std::chrono::milliseconds patience);

// Reads every datagram waiting on the socket, without blocking, and calls
// `apply` with the gain of each that is exactly one well-formed gain
// (0.0000 to 1.0000, six bytes) and that `senders` takes. Anything else is
// dropped; `say` (where given) hears why a sender's datagram was. Returns
// the number of gains applied. With `most` above 0, it reads at most that
// many and leaves the rest waiting: a flood that never lets the socket
// empty can't keep its caller from anything else.
int receive_gains(UdpSocket socket, SenderCheck& senders, const std::function<void(double)>& apply,
                  const Say& say = {}, int most = 0);

}  // namespace tavro
