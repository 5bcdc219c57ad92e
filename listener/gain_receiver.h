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

// A datagram is looked at within this time of its arrival or not at all:
// no queue of looks builds up behind a flood, and a socket that answers
// for a sender gone since can only be one bound within this time (where
// only the kernel's tables answer, under Wine and qemu-user, their read
// must start within it).
inline constexpr std::chrono::milliseconds LOOK_WITHIN{50};

// Reads the datagrams waiting on the socket, without blocking, and applies
// the newest gain that `senders` takes. Only a datagram that is exactly
// one well-formed gain (0.0000 to 1.0000, six bytes) is looked at, and of
// each sender only its newest, newest first: the first that is taken is
// applied, and the older ones are dropped unlooked, as is any that waited
// longer than LOOK_WITHIN. So another user's flood costs one look for
// each of its senders, never a look for each datagram, and never holds
// back a gain of ours behind it. `say` (where given) hears why a sender's
// datagram was dropped. Returns the number of gains applied, 0 or 1. With
// `most` above 0, it reads at most that many and leaves the rest waiting:
// a flood that never lets the socket empty can't keep its caller from
// anything else.
int receive_gains(UdpSocket socket, SenderCheck& senders, const std::function<void(double)>& apply,
                  const Say& say = {}, int most = 0);

}  // namespace tavro
