// SPDX-License-Identifier: MIT
#include "link/listener_probe.h"

#include "link/port_sharing.h"
#include "link/socket_owner.h"
#include "link/udp_table.h"
#include "link/udp_socket.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tavro {

// Opens a throwaway socket, tries to bind it and closes it again, keeping only whether the bind
// reported in_use.
bool udp_port_in_use(const char* host, std::uint16_t port)
{
    const UdpSocket probe = open_udp_socket();
    if (probe == NO_SOCKET)
        return false;
    const bool in_use = bind_udp_socket(probe, host, port) == BindResult::in_use;
    close_udp_socket(probe);
    return in_use;
}

bool udp_port_held_by_another_user(Ipv4Endpoint at)
{
#ifdef _WIN32
    // Windows keeps no table of sockets' owners that a program may read.
    (void)at;
    return false;
#else
    const SocketOwner holder = udp_socket_owner(at, {});
    if (holder.found != OwnerFound::found)
        return false;
    if (holder.uid != ::geteuid() || holder.several_users)
        return true;
    // Ours, at a port that others may share: the kernel names one holder,
    // so the tables are asked for all of them (a walk of every socket, but
    // only where a program of ours let its port be shared).
    if (!udp_address_shareable(at))
        return false;
    const SocketOwner all = owner_from_udp_tables(at, read_udp_table);
    return all.found == OwnerFound::found && (all.uid != ::geteuid() || all.several_users);
#endif
}

}  // namespace tavro
