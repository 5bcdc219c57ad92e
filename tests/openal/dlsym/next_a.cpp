// SPDX-License-Identifier: MIT
// The first of two libraries that define foo: it asks for the next foo.
#include <dlfcn.h>

extern "C" const char* foo()
{
    return "a";
}

extern "C" const char* foo_after_a()
{
    const auto next = reinterpret_cast<const char* (*)()>(::dlsym(RTLD_NEXT, "foo"));
    return next ? next() : "none";
}
