// SPDX-License-Identifier: MIT
#include "gain/switches.h"

#include <unistd.h>

#include <string>

extern char** environ;

namespace tavro::gain {

namespace {

// The value of `name` ("NAME="), or null.
const char* variable(const char* name)
{
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* a = *entry;
        const char* b = name;
        while (*b && *a == *b) {
            ++a;
            ++b;
        }
        if (!*b)
            return a;
    }
    return nullptr;
}

// 0 not read yet, 1 off, 2 on. The compiler's atomic operations are
// instructions, with no runtime behind them.
bool cached(int& state, const char* name, bool when_unset, char on)
{
    int seen = __atomic_load_n(&state, __ATOMIC_RELAXED);
    if (seen == 0) {
        const char* value = variable(name);
        const bool is_on = value ? value[0] == on && value[1] == '\0' : when_unset;
        seen = is_on ? 2 : 1;
        __atomic_store_n(&state, seen, __ATOMIC_RELAXED);
    }
    return seen == 2;
}

int debug_state = 0;
int dlsym_state = 0;

}  // namespace

bool debug_on()
{
    return cached(debug_state, "TAVRO_GAIN_DEBUG=", false, '1');
}

bool dlsym_answers_on()
{
    // Anything but "0" leaves them on.
    return !cached(dlsym_state, "TAVRO_GAIN_DLSYM=", false, '0');
}

void debug_line(std::string_view text)
{
    if (!debug_on())
        return;
    std::string line = "tavro-openal-gain: ";
    line.append(text);
    line += '\n';
    // One write, so that lines of two threads never interleave.
    [[maybe_unused]] const auto written = ::write(2, line.data(), line.size());
}

}  // namespace tavro::gain
