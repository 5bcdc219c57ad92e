// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// UDP sockets over IPv4, the little of them the program needs, on one
// interface with an implementation for each platform, chosen at build
// time: POSIX sockets (Linux, macOS, the BSDs) or Winsock. Every socket is
// non-blocking and is not inherited by programs started from this one.
namespace tavro {

#ifdef _WIN32
using UdpSocket = std::uintptr_t;  // a Winsock SOCKET
inline constexpr UdpSocket NO_SOCKET = ~UdpSocket{0};
#else
using UdpSocket = int;  // a file descriptor
inline constexpr UdpSocket NO_SOCKET = -1;
#endif

enum class BindResult {
    bound,
    in_use,  // the address is held: EADDRINUSE, or WSAEADDRINUSE
    failed,  // any other reason
};

// A new unbound UDP socket, or NO_SOCKET. No address-reuse option is set.
UdpSocket open_udp_socket();

// Sends `payload` as one datagram to host:port; false on any error. A full
// send buffer drops the datagram instead of waiting.
bool send_datagram(UdpSocket socket, std::string_view payload, const char* host,
                   std::uint16_t port);

BindResult bind_udp_socket(UdpSocket socket, const char* host, std::uint16_t port);

// Takes the next waiting datagram, without waiting for one: its size, or
// `capacity` for one that didn't fit (its rest is dropped, as a datagram's
// rest always is); nothing when none is waiting.
// `from`, where given, gets the address and port the datagram came from.
std::optional<std::size_t> receive_datagram(UdpSocket socket, char* buffer, std::size_t capacity,
                                            Ipv4Endpoint* from = nullptr);

void close_udp_socket(UdpSocket socket);

}  // namespace tavro
