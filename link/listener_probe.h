// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

#include <cstdint>

namespace tavro {

// Delay before the first look for the listener and between looks, in
// milliseconds.
inline constexpr int RETRY_MS = 2000;

// Whether some socket holds host:port, told by trying to bind it: only
// "address in use" (EADDRINUSE, WSAEADDRINUSE) means taken. The probe sets no address-reuse option (with it,
// Linux would let it bind beside a holder that set the same option) and
// closes before returning, so it holds the port only for that instant.
// Any other failure, including no socket to probe with, counts as free.
bool udp_port_in_use(const char* host, std::uint16_t port);

// Whether the socket that holds `at` belongs to another user, as the
// kernel's socket table tells: false where it is this user's, where none
// holds it, and where the table can't be read (Windows itself).
bool udp_port_held_by_another_user(Ipv4Endpoint at);

}  // namespace tavro
