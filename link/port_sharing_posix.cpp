// SPDX-License-Identifier: MIT
#include "link/port_sharing.h"

#include "link/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tavro {

bool udp_address_shareable(Ipv4Endpoint at)
{
    const UdpSocket trial = open_udp_socket();
    if (trial == NO_SOCKET)
        return true;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(at.port);
    std::memcpy(&address.sin_addr, at.address.data(), at.address.size());
    bool shareable = true;
    if (::setsockopt(trial, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(trial, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        shareable = errno != EADDRINUSE && errno != EACCES;
    close_udp_socket(trial);
    return shareable;
}

}  // namespace tavro
