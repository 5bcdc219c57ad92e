// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

#include <functional>
#include <string>

// A listener takes gains only from programs of its own user: every user of
// the machine meets on the one loopback port, and the datagram has no room
// for who sent it, but the kernel knows whose socket it left. A datagram
// from another user's socket is dropped, and so is one whose socket is
// gone before it is looked at (another user's program could send and
// close at once): our own senders keep theirs open. Where the kernel's
// table can't be read at all (Windows itself, a restricted container),
// every datagram is taken, as it must be for the level to work at all.
namespace tavro {

using Say = std::function<void(const std::string&)>;

class SenderCheck {
public:
    // For the receiver's socket at `own`: its owner is the user whose
    // datagrams are taken.
    explicit SenderCheck(Ipv4Endpoint receiver) : own(receiver) {}

    // Whether a datagram from `from` is taken. `say` (where given) hears
    // why one is dropped, and once that none can be checked.
    bool takes(Ipv4Endpoint from, const Say& say);

private:
    // Takes the datagram, saying once why it wasn't checked.
    bool unchecked(const Say& say);

    Ipv4Endpoint own;
    bool own_known = false;
    unsigned own_uid = 0;
    bool unchecked_said = false;
};

}  // namespace tavro
