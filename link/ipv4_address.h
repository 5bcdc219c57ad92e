// SPDX-License-Identifier: MIT
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "link/ipv4_endpoint.h"

#include <cstdint>
#include <cstring>

namespace tavro {

// host:port as an IPv4 socket address; false when host is no IPv4 address
// in dotted form. The same on POSIX and Winsock.
inline bool ipv4_address(const char* host, std::uint16_t port, sockaddr_in& address)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ::inet_pton(AF_INET, host, &address.sin_addr) == 1;
}

// The endpoint a socket address names.
inline Ipv4Endpoint ipv4_endpoint(const sockaddr_in& address)
{
    Ipv4Endpoint end;
    std::memcpy(end.address.data(), &address.sin_addr, end.address.size());
    end.port = ntohs(address.sin_port);
    return end;
}

// The socket address an endpoint names.
inline sockaddr_in socket_address(const Ipv4Endpoint& end)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(end.port);
    std::memcpy(&address.sin_addr, end.address.data(), end.address.size());
    return address;
}

}  // namespace tavro
