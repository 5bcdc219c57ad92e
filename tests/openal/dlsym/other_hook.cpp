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

// Found once, without a guard: a sanitizer's runtime wraps guards.
__attribute__((noinline)) Dlsym next_dlsym()
{
    static Dlsym next = nullptr;
    Dlsym found = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
    for (const char* version : {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.0"}) {
        if (found)
            break;
        found = reinterpret_cast<Dlsym>(::dlvsym(RTLD_NEXT, "dlsym", version));
    }
    __atomic_store_n(&next, found, __ATOMIC_RELEASE);
    return found;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlsym(void* handle, const char* name)
{
    if (same(name, "tavro_test_hooked"))
        return reinterpret_cast<void*>(&hooked);
    const Dlsym next = next_dlsym();
    if (!next)
        return nullptr;
#if defined(__clang__)
    [[clang::musttail]]
#endif
    return next(handle, name);
}
