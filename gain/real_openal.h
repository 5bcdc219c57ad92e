// SPDX-License-Identifier: MIT
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

// The program's real OpenAL, past the gain library's own functions of the
// same names. Every pointer may be null: then the library stays passive.
namespace tavro::gain {

using CreateContext = ALCcontext* (*)(ALCdevice*, const ALCint*);
using DestroyContext = void (*)(ALCcontext*);
using ListenerF = void (*)(ALenum, ALfloat);
using ListenerFv = void (*)(ALenum, const ALfloat*);
using GetListenerF = void (*)(ALenum, ALfloat*);
using GetListenerFv = void (*)(ALenum, ALfloat*);
using GetCurrentContext = ALCcontext* (*)();
using AlcGetProcAddress = void* (*)(ALCdevice*, const ALCchar*);
using AlGetProcAddress = void* (*)(const ALchar*);
using SetThreadContext = ALCboolean (*)(ALCcontext*);
using GetThreadContext = ALCcontext* (*)();

struct RealOpenAL {
    CreateContext create_context = nullptr;
    DestroyContext destroy_context = nullptr;
    ListenerF listener_f = nullptr;
    ListenerFv listener_fv = nullptr;
    GetListenerF get_listener_f = nullptr;
    GetListenerFv get_listener_fv = nullptr;
    GetCurrentContext get_current_context = nullptr;
    AlcGetProcAddress alc_get_proc_address = nullptr;
    AlGetProcAddress al_get_proc_address = nullptr;
    // OpenAL Soft's ALC_EXT_thread_local_context: a thread selects a
    // context for itself alone, leaving the program's current one alone.
    SetThreadContext set_thread_context = nullptr;
    GetThreadContext get_thread_context = nullptr;
    // Counts the OpenALs found: contexts made with another are gone.
    std::uint64_t generation = 0;
    // The one found before, kept (a reference to it may be in use).
    const RealOpenAL* earlier = nullptr;

    bool controllable() const { return set_thread_context && get_thread_context && listener_f; }
    // The address our function of `name` stands in for; null for a name
    // we don't answer or don't have.
    void* function(const char* name) const;
};

// The OpenAL the program has now. Found at the first call and again
// whenever the loader has unloaded an object since, or has loaded one
// while something was missing: a program may load OpenAL after asking for
// it, or unload it and load it again elsewhere. Each one found is kept for
// good, so a reference stays valid. Never called with a lock of ours
// held: finding may take the loader's.
const RealOpenAL& openal();

// The library's own function for an OpenAL name it answers, else null.
void* own_function(const char* name);

}  // namespace tavro::gain
