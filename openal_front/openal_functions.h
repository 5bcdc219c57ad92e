// SPDX-License-Identifier: MIT
#pragma once

#include "openal_front/wrapped_functions.h"

#include <cstdint>
#include <cstring>

// The OpenAL a program has, past the functions we stand in for: a pointer
// for each wrapped and helper function, named as OpenAL names it, null
// where that OpenAL lacks it (then what needs it stays passive).
namespace tavro::front {

struct OpenALFunctions {
#define TAVRO_MEMBER(kind, name, result, parameters, ...) result(AL_APIENTRY* name) parameters = nullptr;
    TAVRO_WRAPPED_FUNCTIONS(TAVRO_MEMBER)
    TAVRO_HELPER_FUNCTIONS(TAVRO_MEMBER)
#undef TAVRO_MEMBER
    // Counts the OpenALs found: contexts made with another one are gone.
    std::uint64_t generation = 0;

    // OpenAL Soft's ALC_EXT_thread_local_context: our thread selects a
    // context for itself alone, leaving the program's current one alone.
    bool controllable() const { return alcSetThreadContext && alcGetThreadContext && alListenerf; }

    // The real function behind one of the wrapped names; null for any
    // other name, or where OpenAL lacks it.
    void* wrapped(const char* name) const
    {
#define TAVRO_WRAPPED_BY_NAME(kind, function, ...)                                                  \
    if (std::strcmp(name, #function) == 0)                                                         \
        return reinterpret_cast<void*>(function);
        if (name)
            TAVRO_WRAPPED_FUNCTIONS(TAVRO_WRAPPED_BY_NAME)
#undef TAVRO_WRAPPED_BY_NAME
        return nullptr;
    }

    bool operator==(const OpenALFunctions& other) const
    {
#define TAVRO_DIFFERS(kind, name, ...)                                                              \
    if (name != other.name)                                                                         \
        return false;
        TAVRO_WRAPPED_FUNCTIONS(TAVRO_DIFFERS)
        TAVRO_HELPER_FUNCTIONS(TAVRO_DIFFERS)
#undef TAVRO_DIFFERS
        return true;
    }
};

// Fills every pointer: `find(name)` for the exported functions, then the
// OpenAL's own alcGetProcAddress for the extensions, and for an exported
// one that `find` lacks (an OpenAL may hand out what it doesn't export).
template <typename Find>
OpenALFunctions find_openal(const Find& find)
{
    OpenALFunctions found;
#define TAVRO_FIND_BY_NAME_exported(name) found.name = reinterpret_cast<decltype(found.name)>(find(#name));
#define TAVRO_FIND_BY_NAME_extension(name)
#define TAVRO_FIND_BY_NAME(kind, name, ...) TAVRO_FIND_BY_NAME_##kind(name)
    TAVRO_WRAPPED_FUNCTIONS(TAVRO_FIND_BY_NAME)
    TAVRO_HELPER_FUNCTIONS(TAVRO_FIND_BY_NAME)
#undef TAVRO_FIND_BY_NAME
#undef TAVRO_FIND_BY_NAME_extension
#undef TAVRO_FIND_BY_NAME_exported
    if (!found.alcGetProcAddress)
        return found;
#define TAVRO_FIND_THROUGH_OPENAL(kind, name, ...)                                                  \
    if (!found.name)                                                                               \
        found.name = reinterpret_cast<decltype(found.name)>(found.alcGetProcAddress(nullptr, #name));
    TAVRO_WRAPPED_FUNCTIONS(TAVRO_FIND_THROUGH_OPENAL)
    TAVRO_HELPER_FUNCTIONS(TAVRO_FIND_THROUGH_OPENAL)
#undef TAVRO_FIND_THROUGH_OPENAL
    return found;
}

}  // namespace tavro::front
