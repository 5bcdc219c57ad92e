// SPDX-License-Identifier: MIT
#pragma once

#include "listener/context_gains.h"
#include "proxy/original_openal.h"

#include <string>

// What the proxy knows of the game's contexts and of the level it is to
// apply: the rules of listener/context_gains.h, which the Linux gain
// library follows too, over the game's own OpenAL.
namespace tavro::proxy {

inline ContextGains& gain_state()
{
    return context_gains();
}

// With `lock` held: takes `gain` as ours and applies it to every context
// (saying so under the debug switch).
void take_gain(float gain, const OriginalOpenAL& al);

// TAVRO_GAIN_DEBUG=1 (exactly): the proxy says each step on standard error,
// as the Linux library does.
bool debug_on();
void debug_line(const std::string& text);

}  // namespace tavro::proxy
