// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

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
    not_in_time,  // the tables can't be read again soon enough after it came
};

struct SocketOwner {
    OwnerFound found = OwnerFound::no_table;
    unsigned uid = 0;
    bool several_users = false;  // more than one socket matched, of different owners
    // The (first) socket's inode, as a process that holds it shows it among
    // its descriptors ("socket:[N]"); 0 where not told.
    unsigned long inode = 0;
};

// The owner of the UDP socket at `at`: the one a datagram from `at` left,
// or the one that holds `at`. `peer` is where that socket sends to (the
// receiver of the datagram), or 0.0.0.0:0 for a socket that holds an
// address: the kernel finds one socket as it would deliver from `peer` to
// `at`. A socket that exists for an instant at a time is no owner. Asked
// now, of the kernel itself.
SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint peer);

// The same questions for the datagrams of one batch, at a cost that a
// flood of them can't raise. Where the socket diagnostics answer, one
// netlink socket asks them all (opened at the first question, closed with
// the batch). Where only the tables do, a read made after a datagram
// arrived answers for it, and reads are spaced (see SharedTableReads),
// shared by every datagram of that time in this process; a datagram whose
// read can't start within `look_within` of its arrival isn't looked at.
class SocketOwners {
public:
    explicit SocketOwners(std::chrono::steady_clock::duration look_within) : within(look_within) {}
    ~SocketOwners();
    SocketOwners(const SocketOwners&) = delete;
    SocketOwners& operator=(const SocketOwners&) = delete;

    // Asks for all of `senders` (each sending to `peer`) at once, where
    // the diagnostics answer: the questions that `of` is about to ask,
    // in one message to the kernel rather than one each.
    void ask_ahead(const std::vector<Ipv4Endpoint>& senders, Ipv4Endpoint peer);

    // As udp_socket_owner, for a datagram from `at` that arrived at `arrived`.
    SocketOwner of(Ipv4Endpoint at, Ipv4Endpoint peer, std::chrono::steady_clock::time_point arrived);

private:
    bool diagnostics_open();

    std::chrono::steady_clock::duration within;
    int diagnostics = -1;
    bool opened = false;
    std::unordered_map<std::uint64_t, SocketOwner> asked;  // by the sender's key
};

}  // namespace tavro
