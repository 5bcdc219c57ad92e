// SPDX-License-Identifier: MIT
#pragma once

// What the dynamic loader holds now, read with its list locked
// (dl_iterate_phdr): for a library that must notice OpenAL being unloaded
// and loaded again, and tell who asks it for a function.
namespace tavro::gain {

struct LoaderCounts {
    unsigned long long loaded = 0;    // objects loaded since the start
    unsigned long long unloaded = 0;  // objects unloaded since the start
};

// A few instructions and the loader's lock: cheap enough for every call.
LoaderCounts loader_counts();

// The function `name` of the first loaded object, in load order, that
// defines it, other than the object holding `skip`; null where none does.
// OpenAL loaded privately (RTLD_LOCAL) is found this way.
void* first_definition(const char* name, const void* skip);

// Whether the loaded object holding `caller` defines `name` itself, and
// isn't the one holding `own`: another wrapper of that function.
bool defined_by_caller(const void* caller, const char* name, const void* own);

}  // namespace tavro::gain
