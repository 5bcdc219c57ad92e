// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstring>

// The tables of the tests' own OpenALs: a function for each name that
// their alGetProcAddress and alcGetProcAddress hand out.
struct NamedFunction {
    const char* name;
    void* function;
};

// `name`'s function in `known`, or none.
template <std::size_t N>
void* function_named(const NamedFunction (&known)[N], const char* name)
{
    for (const NamedFunction& entry : known) {
        if (name && std::strcmp(entry.name, name) == 0)
            return entry.function;
    }
    return nullptr;
}
