// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"

#include <cstdint>

namespace tavro {

// Where the OpenAL listener takes its gain datagrams: the loopback address
// only, so nothing from another machine reaches it.
inline constexpr char HOST[] = "127.0.0.1";
inline constexpr std::uint16_t PORT = 10787;
inline constexpr Ipv4Endpoint LISTENER{{127, 0, 0, 1}, PORT};

}  // namespace tavro
