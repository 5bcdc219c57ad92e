// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"
#include "link/socket_owner.h"

#include <functional>
#include <string>

#include <string_view>

// The kernel's tables of UDP sockets as Linux shows them in /proc/net/udp
// and /proc/net/udp6, one socket a line: its local address and port in
// hex, its peer, its state, its queues, then the uid that owns it.
namespace tavro {

// The owners of the sockets that a datagram from `from` may have left:
// each bound to its port and to its address or to any address (an unbound
// socket that sends is given a port and no address). IPv6 sockets that
// take IPv4 (bound to :: or to ::ffff:a.b.c.d) count too.
struct UdpTableOwners {
    int sockets = 0;
    unsigned uid = 0;  // the first one's owner
    bool several_users = false;

    void add(unsigned owner);
};

// Adds the owners that `table`, the text of /proc/net/udp (ipv6 false) or
// of /proc/net/udp6 (ipv6 true), lists for `from`. Lines it can't read are
// passed over.
void add_udp_table_owners(std::string_view table, bool ipv6, Ipv4Endpoint from,
                          UdpTableOwners& owners);

// The owners of the sockets that may send from `at`, from the IPv4 table
// and the IPv6 one, both read whole. `read` fills `text` with the table at a path
// (/proc/net/udp, /proc/net/udp6), false where it can't.
SocketOwner owner_from_udp_tables(Ipv4Endpoint at,
                                  const std::function<bool(const char*, std::string&)>& read);

}  // namespace tavro
