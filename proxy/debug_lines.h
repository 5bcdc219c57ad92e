// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// TAVRO_GAIN_DEBUG=1 (exactly): the proxy says each step on standard error,
// as the Linux library does.
namespace tavro::proxy {

bool debug_on();
void debug_line(const std::string& text);

}  // namespace tavro::proxy
