// SPDX-License-Identifier: MIT
#include "link/socket_owner.h"

#include "link/udp_table.h"

// Where the kernel keeps no table of sockets that a program may read (the
// BSDs and macOS answer through interfaces of their own, not built here).
namespace tavro {

bool read_udp_table(const char*, std::string&)
{
    return false;
}

SocketOwner udp_socket_owner(Ipv4Endpoint, Ipv4Endpoint)
{
    return {};
}

SocketOwners::~SocketOwners() = default;

// Only the tables answer here, and a read already answers a whole batch.
void SocketOwners::ask_ahead(const std::vector<Ipv4Endpoint>&, Ipv4Endpoint) {}

SocketOwner SocketOwners::of(Ipv4Endpoint, Ipv4Endpoint, std::chrono::steady_clock::time_point)
{
    return {};
}

}  // namespace tavro
