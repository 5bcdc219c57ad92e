// SPDX-License-Identifier: MIT
#include "link/socket_owner.h"

// Where the kernel keeps no table of sockets that a program may read (the
// BSDs and macOS answer through interfaces of their own, not built here).
namespace tavro {

SocketOwner udp_socket_owner(Ipv4Endpoint, Ipv4Endpoint)
{
    return {};
}

}  // namespace tavro
