// SPDX-License-Identifier: MIT
#include "proxy/debug_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavro::proxy {

bool debug_on()
{
    static const bool on = [] {
        const char* value = std::getenv("TAVRO_GAIN_DEBUG");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void debug_line(const std::string& text)
{
    if (!debug_on())
        return;
    // One write, so that lines of two threads never interleave.
    const std::string line = "tavro-openal32: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tavro::proxy
