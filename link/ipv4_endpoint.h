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

    // The address and the port in one number, for sets and maps of them.
    std::uint64_t key() const
    {
        std::uint64_t number = 0;
        for (const unsigned char byte : address)
            number = number << 8 | byte;
        return number << 16 | port;
    }
};

}  // namespace tavro
