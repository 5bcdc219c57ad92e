// SPDX-License-Identifier: MIT
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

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

    bool controllable() const { return set_thread_context && get_thread_context && listener_f; }
};

// Found once, on the first call, which comes from one of the program's
// own OpenAL calls: its OpenAL is loaded by then.
const RealOpenAL& openal();

// A handle the program looked one of OpenAL's functions up in (dlopen'ed
// privately, as scripting languages do): searched when the usual places
// have no OpenAL.
void note_openal_handle(void* handle);

}  // namespace tavro::gain

namespace tavro::gain {

// The library's own function for an OpenAL name it answers, else null.
void* own_function(const char* name);

}  // namespace tavro::gain
