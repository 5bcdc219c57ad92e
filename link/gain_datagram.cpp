// SPDX-License-Identifier: MIT
#include "link/gain_datagram.h"

#include "level/level.h"

#include <charconv>

namespace tavro {

// Formats a gain as fixed-width text and reads back only that shape; 0.5 travels as 0.5000.
std::string gain_datagram(double gain)
{
    return fixed_text(clamp(gain, 0.0, 1.0), 4);
}

std::optional<double> parse_gain_datagram(std::string_view payload)
{
    if (payload.size() != GAIN_DATAGRAM_SIZE || payload[1] != '.')
        return std::nullopt;
    // from_chars would accept a minus sign, so -.5000 has to be stopped here.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (i != 1 && (payload[i] < '0' || payload[i] > '9'))
            return std::nullopt;
    }
    double gain = 0.0;
    const auto result = std::from_chars(payload.data(), payload.data() + payload.size(), gain,
                                        std::chars_format::fixed);
    // Six well-placed bytes can still spell up to 9.9999, hence the upper bound.
    if (result.ec != std::errc() || result.ptr != payload.data() + payload.size() || gain > 1.0)
        return std::nullopt;
    return gain;
}

}  // namespace tavro
