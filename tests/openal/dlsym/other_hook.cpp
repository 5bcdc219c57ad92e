// SPDX-License-Identifier: MIT
// Another preloaded library that answers dlsym, as overlays and frame
// limiters do: it answers one name of its own and passes every other
// lookup on to the dlsym it finds next, the way such libraries commonly
// find it, by a tail call (it is built optimised).
#include <dlfcn.h>

#include <initializer_list>

namespace {

// strcmp by hand: a sanitizer's runtime asks dlsym for what it wraps
// before its wrapped string functions work.
bool same(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

const char* hooked()
{
    return "other";
}

using Dlsym = void* (*)(void*, const char*);

Dlsym next_dlsym()
{
    static const Dlsym next = [] {
        for (const char* version : {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.0"}) {
            if (void* found = ::dlvsym(RTLD_NEXT, "dlsym", version))
                return reinterpret_cast<Dlsym>(found);
        }
        return static_cast<Dlsym>(nullptr);
    }();
    return next;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlsym(void* handle, const char* name)
{
    if (same(name, "tavro_test_hooked"))
        return reinterpret_cast<void*>(&hooked);
    return next_dlsym() ? next_dlsym()(handle, name) : nullptr;
}
