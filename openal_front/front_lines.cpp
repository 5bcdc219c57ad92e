// SPDX-License-Identifier: MIT
#include "openal_front/front_lines.h"

#include "link/follower_threads.h"
#include "link/gain_datagram.h"

#include <cstdio>
#include <mutex>

namespace tavro::front {

std::string applied_line(float gain, std::size_t count)
{
    return "level " + gain_datagram(gain) + " applied to " + std::to_string(count) + " context(s)";
}

void say_uncontrollable(const char* who)
{
    static std::once_flag said;
    std::call_once(said, [who] {
        // One write, so that it never interleaves with a line of the program's.
        const std::string line = std::string(who) + ": " + UNCONTROLLABLE_REASON +
                                 "; the program keeps its own level\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    });
}

}  // namespace tavro::front
