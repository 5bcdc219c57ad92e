// SPDX-License-Identifier: MIT
// OpenAL32.dll for Windows games under Wine and Proton (and on Windows):
// put in the place of a game's own OpenAL32.dll, which is renamed beside
// it (original_openal.h), it makes the game follow Tavro Volume's level.
// Every OpenAL name it doesn't wrap is forwarded to the original by the
// export table (openal32.def, made from data/openal-soft-exports.txt), so
// the game finds exactly what the original has. The wrapped calls follow
// the rules the Linux gain library follows (listener/context_gains.h, one
// copy for both): each context starts at our level before alcCreateContext
// returns (the first at the stored level), the game's own AL_GAIN is kept
// and is all it sees, and each gain that arrives applies to every context.
#include "proxy/original_openal.h"
#include "proxy/proxy_gain.h"
#include "proxy/proxy_thread.h"
#include "settings/stored_level_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace tavro::proxy {
namespace {

void say_once_uncontrollable()
{
    static std::once_flag said;
    std::call_once(said, [] {
        std::fputs("tavro-openal32: this OpenAL has no thread-local contexts; "
                   "the game keeps its own level\n", stderr);
        std::fflush(stderr);
    });
}

// What the proxy does at a new context that the Linux library does its
// own way: the settings file as Wine shows it, its lines, its thread.
struct WindowsSide {
    static float stored()
    {
        const std::string file = settings_file_seen_from_windows();
        return static_cast<float>((file.empty() ? 100.0 : stored_level_in_file(file)) / 100.0);
    }
    static void uncontrollable() { say_once_uncontrollable(); }
    static bool debug() { return debug_on(); }
    static void say(const std::string& text) { debug_line(text); }
    static void start_thread() { start_proxy_thread(); }
};

}  // namespace
}  // namespace tavro::proxy

// What tells this DLL from a game's own (tavro-openal-wine looks for it).
extern "C" __attribute__((used)) const char tavro_proxy_mark[] =
    "tavro-openal32 version " TAVRO_VERSION;

using tavro::proxy::OriginalOpenAL;
using tavro::proxy::original;

extern "C" {

ALCcontext* ALC_APIENTRY tavro_alcCreateContext(ALCdevice* device, const ALCint* attributes)
{
    return tavro::create_context(tavro::proxy::gain_state(), original(),
                                 tavro::proxy::WindowsSide{}, device, attributes);
}

void ALC_APIENTRY tavro_alcDestroyContext(ALCcontext* context)
{
    tavro::destroy_context(tavro::proxy::gain_state(), original(), context);
}

void AL_APIENTRY tavro_alListenerf(ALenum param, ALfloat value)
{
    tavro::listener_f(tavro::proxy::gain_state(), original(), param, value);
}

void AL_APIENTRY tavro_alListenerfv(ALenum param, const ALfloat* values)
{
    tavro::listener_fv(tavro::proxy::gain_state(), original(), param, values);
}

void AL_APIENTRY tavro_alGetListenerf(ALenum param, ALfloat* value)
{
    const OriginalOpenAL& al = original();
    tavro::get_listener(tavro::proxy::gain_state(), al, al.get_listener_f, param, value);
}

void AL_APIENTRY tavro_alGetListenerfv(ALenum param, ALfloat* values)
{
    const OriginalOpenAL& al = original();
    tavro::get_listener(tavro::proxy::gain_state(), al, al.get_listener_fv, param, values);
}

// Ours for the names wrapped here, where the original has the function.
void* tavro_own_function(const char* name);

void* ALC_APIENTRY tavro_alcGetProcAddress(ALCdevice* device, const ALCchar* name)
{
    const OriginalOpenAL& al = original();
    if (!al.alc_get_proc_address)
        return nullptr;
    void* const real = al.alc_get_proc_address(device, name);
    void* const own = real && name ? tavro_own_function(name) : nullptr;
    return own ? own : real;
}

void* AL_APIENTRY tavro_alGetProcAddress(const ALchar* name)
{
    const OriginalOpenAL& al = original();
    if (!al.al_get_proc_address)
        return nullptr;
    void* const real = al.al_get_proc_address(name);
    void* const own = real && name ? tavro_own_function(name) : nullptr;
    return own ? own : real;
}

void* tavro_own_function(const char* name)
{
    const struct {
        const char* name;
        void* function;
    } own[] = {
        {"alcCreateContext", reinterpret_cast<void*>(&tavro_alcCreateContext)},
        {"alcDestroyContext", reinterpret_cast<void*>(&tavro_alcDestroyContext)},
        {"alListenerf", reinterpret_cast<void*>(&tavro_alListenerf)},
        {"alListenerfv", reinterpret_cast<void*>(&tavro_alListenerfv)},
        {"alGetListenerf", reinterpret_cast<void*>(&tavro_alGetListenerf)},
        {"alGetListenerfv", reinterpret_cast<void*>(&tavro_alGetListenerfv)},
        {"alcGetProcAddress", reinterpret_cast<void*>(&tavro_alcGetProcAddress)},
        {"alGetProcAddress", reinterpret_cast<void*>(&tavro_alGetProcAddress)},
    };
    for (const auto& entry : own) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    }
    return nullptr;
}

// Notes the module only: nothing may load or start here (the loader's
// lock is held).
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(module);
        tavro::proxy::note_own_module(module);
    }
    return TRUE;
}

}  // extern "C"
