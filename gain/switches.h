// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// The library's two switches, from the program's environment:
//   TAVRO_GAIN_DEBUG=1  one line on standard error for each step it takes
//   TAVRO_GAIN_DLSYM=0  leaves every dlsym lookup alone (programs that
//                       reach OpenAL through dlsym then keep their level)
// Read from `environ` by hand, on first use: the dlsym answers ask before a
// sanitizer's runtime, which wraps getenv, is set up.
namespace tavro::gain {

bool debug_on();
bool dlsym_answers_on();

// "tavro-openal-gain: " + text, one line, in one write to standard error,
// where TAVRO_GAIN_DEBUG=1.
void debug_line(std::string_view text);

}  // namespace tavro::gain
