// SPDX-License-Identifier: MIT
#include "link/port_sharing.h"

#include "link/ipv4_address.h"
#include "link/udp_socket.h"

#include <winsock2.h>


// Under Wine the bind is the kernel's, with the option passed on to it.
namespace tavro {

bool udp_address_shareable(Ipv4Endpoint at)
{
    const UdpSocket trial = open_udp_socket();
    if (trial == NO_SOCKET)
        return true;
    const BOOL on = TRUE;
    const sockaddr_in address = socket_address(at);
    const auto socket = static_cast<SOCKET>(trial);
    bool shareable = true;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                     sizeof on) == 0 &&
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = ::WSAGetLastError();
        shareable = error != WSAEADDRINUSE && error != WSAEACCES;
    }
    close_udp_socket(trial);
    return shareable;
}

}  // namespace tavro
