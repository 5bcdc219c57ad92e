// SPDX-License-Identifier: MIT
#pragma once

#include "openal_front/openal_functions.h"

// The game's own OpenAL DLL, renamed beside the proxy: the functions the
// proxy wraps call on to it, and every other name the proxy exports jumps
// to it (forwarded_exports.cpp).
namespace tavro::proxy {

// The name the game's own DLL has once the proxy takes its place.
inline constexpr wchar_t ORIGINAL_NAME[] = L"OpenAL32_original.dll";

// Loaded once, at the first call of any name, from the folder of the
// proxy's own file; every pointer null where it can't be. The original is
// loaded for as long as the proxy is: one generation of contexts.
const front::OpenALFunctions& original();

// The original's function of one of the names the proxy doesn't wrap, or
// null where it lacks it; null before original() has loaded it.
void* original_function(const char* name);

// Notes the proxy's own module, from DllMain: nothing else happens there.
void note_own_module(void* module);

}  // namespace tavro::proxy
