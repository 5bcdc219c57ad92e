// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

#include <array>
#include <chrono>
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

// On Linux a bound socket also has the kernel note each datagram's time of
// arrival, for `receive_datagrams`.
BindResult bind_udp_socket(UdpSocket socket, const char* host, std::uint16_t port);

// Takes the next waiting datagram, without waiting for one: its size, or
// `capacity` for one that didn't fit (its rest is dropped, as a datagram's
// rest always is); nothing when none is waiting.
// `from`, where given, gets the address and port the datagram came from.
std::optional<std::size_t> receive_datagram(UdpSocket socket, char* buffer, std::size_t capacity,
                                            Ipv4Endpoint* from = nullptr);

// A datagram as a batch read keeps it: its first bytes (a longer one is
// cut to them, and its size then says `bytes.size()`), where it came from,
// and when it arrived: the kernel's time of arrival where it gives one
// (Linux), the time it was read elsewhere.
struct ReceivedDatagram {
    std::array<char, 8> bytes{};
    std::size_t size = 0;
    Ipv4Endpoint from;
    std::chrono::steady_clock::time_point arrived;
};

// Takes up to `most` waiting datagrams into `batch`, oldest first, without
// waiting for any: the number taken. On Linux one system call takes many.
std::size_t receive_datagrams(UdpSocket socket, ReceivedDatagram* batch, std::size_t most);

void close_udp_socket(UdpSocket socket);

}  // namespace tavro
