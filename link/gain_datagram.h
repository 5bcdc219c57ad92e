// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text of one gain datagram: "0.0000" to "1.0000", always six ASCII
// bytes, no sign, no terminator. Both ends of the link use these two.
namespace tavro {

inline constexpr std::size_t GAIN_DATAGRAM_SIZE = 6;

// The payload for `gain`, clamped to 0..1 first.
std::string gain_datagram(double gain);

// The gain a payload carries, or nothing when it is not exactly one
// well-formed gain from 0.0000 to 1.0000.
std::optional<double> parse_gain_datagram(std::string_view payload);

}  // namespace tavro
