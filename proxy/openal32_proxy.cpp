// SPDX-License-Identifier: MIT
// OpenAL32.dll for Windows games under Wine and Proton (and on Windows):
// put in the place of a game's own OpenAL32.dll, which is renamed beside
// it (original_openal.h), it makes the game follow Tavro Volume's level.
// Every OpenAL name it doesn't wrap goes on to the original beside it
// (forwarded_exports.cpp), so the game finds what the original has. The
// wrapped calls follow the rules the Linux gain library follows
// (openal_front/, one copy for both): each context starts at our level
// before alcCreateContext returns (the first at the stored level), the
// game's own AL_GAIN is kept and is all it sees, and each gain that
// arrives applies to every context.
#include "openal_front/entry_points.h"
#include "proxy/windows_side.h"

#include <windows.h>

#include <cstring>

// What tells this DLL from a game's own (tavro-openal-wine looks for it).
extern "C" __attribute__((used)) const char tavro_proxy_mark[] =
    "tavro-openal32 version " TAVRO_VERSION;

// Each wrapped function as tavro_<name>: the export table (openal32.def)
// gives the exported ones OpenAL's names.
#define TAVRO_FRONT_SIDE tavro::proxy::WindowsSide
#define TAVRO_FRONT_ATTRIBUTES_exported
#define TAVRO_FRONT_ATTRIBUTES_extension
#define TAVRO_FRONT_NAME_exported(name) tavro_##name
#define TAVRO_FRONT_NAME_extension(name) tavro_##name
TAVRO_WRAPPED_FUNCTIONS(TAVRO_FRONT_DEFINE)

void* tavro::proxy::own_function(const char* name)
{
#define TAVRO_OWN_BY_NAME(kind, function, ...)                                                      \
    if (std::strcmp(name, #function) == 0)                                                         \
        return reinterpret_cast<void*>(&tavro_##function);
    TAVRO_WRAPPED_FUNCTIONS(TAVRO_OWN_BY_NAME)
#undef TAVRO_OWN_BY_NAME
    return nullptr;
}

// Notes the module only: nothing may load or start here (the loader's
// lock is held).
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(module);
        tavro::proxy::note_own_module(module);
    }
    return TRUE;
}
