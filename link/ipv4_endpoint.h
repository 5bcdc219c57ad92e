// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace tavro {

// One end of a UDP exchange over IPv4: the address's four bytes in the
// order they are written (127, 0, 0, 1) and the port as a number.
struct Ipv4Endpoint {
    std::array<unsigned char, 4> address{};
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

}  // namespace tavro
