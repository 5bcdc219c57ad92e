// SPDX-License-Identifier: MIT
#include "link/port_sharing.h"

#include "link/ipv4_address.h"
#include "link/udp_socket.h"

#include <sys/socket.h>

#include <cerrno>

namespace tavro {

// Turns the errno of one trial bind, on a socket of its own, into the yes or no.
bool udp_address_shareable(Ipv4Endpoint at)
{
    const UdpSocket trial = open_udp_socket();
    if (trial == NO_SOCKET)
        return true;
    const int on = 1;
    const sockaddr_in address = socket_address(at);
    bool shareable = true;
    // Without the option no bind is tried and the yes stands; so it does after EADDRNOTAVAIL, say.
    if (::setsockopt(trial, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(trial, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        shareable = errno != EADDRINUSE && errno != EACCES;
    // Closed only now, since close may overwrite the errno read above.
    close_udp_socket(trial);
    return shareable;
}

}  // namespace tavro
