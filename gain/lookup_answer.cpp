// SPDX-License-Identifier: MIT
#include "gain/lookup_answer.h"

#include "gain/loaded_objects.h"
#include "gain/real_dlsym.h"
#include "gain/real_openal.h"

#include <dlfcn.h>

namespace tavro::gain {

bool left_alone(const void* caller, const char* name)
{
    // Null for a name the library doesn't wrap; such a lookup is left alone without searching the
    // caller's object.
    void* const own = own_function(name);
    return !own || defined_by_caller(caller, name, own);
}

void* answer_lookup(const char* name, void* real)
{
    void* const own = own_function(name);
    if (!own)
        return real;
    if (real == own)
        return real_dlsym(RTLD_NEXT, name) ? own : nullptr;
    // `real` is never null, so a null from wrapped(), where OpenAL lacks the function, can't match
    // and bring ours in.
    return real == openal().wrapped(name) ? own : real;
}

}  // namespace tavro::gain
