// SPDX-License-Identifier: MIT
#pragma once

#include <link.h>

// The C library's own symbol lookup, for a library that answers `dlsym`
// and `dlvsym` itself: calling them by name from inside it would reach its
// own answers again.
namespace tavro::gain {

using Dlsym = void* (*)(void*, const char*);
using Dlvsym = void* (*)(void*, const char*, const char*);

struct DlFunctions {
    // The next `dlsym` and `dlvsym` after this library: another preloaded
    // library's that answers them too, or the C library's.
    Dlsym next_dlsym = nullptr;
    Dlvsym next_dlvsym = nullptr;
};

// Found on the first call, by reading the C library's own symbol table
// (no allocation, no lookup through `dlsym`). Null members where no C
// library with these functions is loaded.
const DlFunctions& dl_functions();

// A function of that name in its default version, defined in the loaded
// object at `base` with that dynamic section (its own symbol table, read
// as the loader would); null where it has none.
void* defined_in(ElfW(Addr) base, const ElfW(Dyn)* dynamic, const char* name);

// A function of that name in its default version, defined in the loaded
// object whose file is named `soname`, read from the object's own symbol
// table; null where there is none.
void* loaded_function(const char* soname, const char* name);

// strcmp(a, b) == 0, by hand: this code runs while a sanitizer's runtime
// sets itself up, before the C library's string functions it wraps work.
// Static, so that each file has its own copy, built as that file is: one
// shared copy might be a sanitized file's, which can't run that early.
static inline bool same_text(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Looks `name` up as `dlsym(handle, name)` would from this library, never
// through this library's own `dlsym`.
void* real_dlsym(void* handle, const char* name);

}  // namespace tavro::gain
