// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"
#include "link/socket_owner.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A listener takes gains only from programs of its own user: every user of
// the machine meets on the one loopback port, and the datagram has no room
// for who sent it, but the kernel knows whose socket it left. A datagram
// is dropped when that socket is another user's, when it is gone before it
// is looked at (another user's program could send and close at once: our
// own senders keep theirs open), and when it is ours but stands at a port
// that another user's socket could share (one set SO_REUSEADDR, as
// programs do on the ports they listen on): the other could have sent it
// from there. Where the kernel's table can't be read at all (Windows
// itself, a restricted container), every datagram is taken, as it must be
// for the level to work at all.
namespace tavro {

using Say = std::function<void(const std::string&)>;

class SenderCheck {
public:
    // For the receiver's socket at `own`: its owner is the user whose
    // datagrams are taken.
    explicit SenderCheck(Ipv4Endpoint receiver) : own(receiver) {}

    // Whether a datagram from `from` that arrived at `arrived` is taken,
    // asked through `owners`. `say` (where given) hears why one is
    // dropped, and once that none can be checked.
    bool takes(Ipv4Endpoint from, std::chrono::steady_clock::time_point arrived,
               SocketOwners& owners, const Say& say);

    // Asks for the owners of all of `senders` at once, ahead of `takes`.
    void look_ahead(const std::vector<Ipv4Endpoint>& senders, SocketOwners& owners) const
    {
        owners.ask_ahead(senders, own);
    }

private:
    // Takes the datagram, saying once why it wasn't checked.
    bool unchecked(const Say& say);

    Ipv4Endpoint own;
    bool own_known = false;
    unsigned own_uid = 0;
    bool unchecked_said = false;
};

}  // namespace tavro
