// SPDX-License-Identifier: MIT
#pragma once

#include "openal_front/openal_functions.h"

// The program's real OpenAL, past the gain library's own functions of the
// same names. Every pointer may be null: then the library stays passive.
namespace tavro::gain {

struct RealOpenAL : front::OpenALFunctions {
    // The one found before, kept (a reference to it may be in use).
    const RealOpenAL* earlier = nullptr;
};

// The OpenAL the program has now. Found at the first call and again
// whenever the loader has unloaded an object since, or has loaded one
// while something was missing: a program may load OpenAL after asking for
// it, or unload it and load it again elsewhere. Each one found is kept for
// good, so a reference stays valid. Never called with a lock of ours
// held: finding may take the loader's.
const RealOpenAL& openal();

// The library's own function for a wrapped OpenAL name, else null.
void* own_function(const char* name);

}  // namespace tavro::gain
