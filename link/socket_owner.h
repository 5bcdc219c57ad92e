// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

// Who owns a UDP socket of this machine, as its kernel tells: the sockets
// carry their owner's uid, and a datagram carries the address and port of
// the socket it left. On Linux the kernel's socket diagnostics answer for
// one socket (NETLINK_SOCK_DIAG), and /proc/net/udp and udp6 for the rest;
// under Wine the same files answer, through Wine's view of the machine.
// Windows itself and the other systems keep no such table for us.
namespace tavro {

enum class OwnerFound {
    found,
    none,      // no socket of the machine sends from there, or holds it
    no_table,  // the kernel's table can't be read here
};

struct SocketOwner {
    OwnerFound found = OwnerFound::no_table;
    unsigned uid = 0;
    bool several_users = false;  // more than one socket matched, of different owners
};

// The owner of the UDP socket at `at`: the one a datagram from `at` left,
// or the one that holds `at`. `peer` is where that socket sends to (the
// receiver of the datagram), or 0.0.0.0:0 for a socket that holds an
// address: the kernel finds one socket as it would deliver from `peer` to
// `at`. A socket that exists for an instant at a time is no owner.
SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint peer);

}  // namespace tavro
