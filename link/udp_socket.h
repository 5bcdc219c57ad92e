// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// Thin wrappers over POSIX UDP sockets on IPv4.
namespace tavro {

// A new unbound UDP socket that never blocks, or -1.
int open_udp_socket();

// Sends `payload` as one datagram to host:port; false on any error.
bool send_datagram(int fd, std::string_view payload, const char* host, std::uint16_t port);

// Binds fd to host:port; 0, or the errno of the failure.
int bind_udp_socket(int fd, const char* host, std::uint16_t port);

void close_udp_socket(int fd);

}  // namespace tavro
