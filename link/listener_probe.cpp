// SPDX-License-Identifier: MIT
#include "link/listener_probe.h"

#include "link/udp_socket.h"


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

}  // namespace tavro
