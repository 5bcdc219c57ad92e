// SPDX-License-Identifier: MIT
#include "link/listener_probe.h"

#include "link/udp_socket.h"

#include <cerrno>

namespace tavro {

bool udp_port_in_use(const char* host, std::uint16_t port)
{
    const int probe = open_udp_socket();
    if (probe < 0)
        return false;
    const bool in_use = bind_udp_socket(probe, host, port) == EADDRINUSE;
    close_udp_socket(probe);
    return in_use;
}

}  // namespace tavro
