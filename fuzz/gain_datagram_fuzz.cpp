// SPDX-License-Identifier: MIT
// Arbitrary bytes as a received gain datagram. A payload the listener
// accepts must be a gain from 0 to 1 that the sender writes back byte for
// byte; nothing may crash.
#include "link/gain_datagram.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto gain = tavro::parse_gain_datagram(payload);
    if (!gain)
        return 0;
    if (!(*gain >= 0.0 && *gain <= 1.0) || tavro::gain_datagram(*gain) != payload)
        std::abort();
    return 0;
}
