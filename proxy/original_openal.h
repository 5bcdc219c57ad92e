// SPDX-License-Identifier: MIT
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

// The game's own OpenAL DLL, renamed beside the proxy: the functions the
// proxy wraps call on to it, every other name is forwarded to it by the
// export table itself.
namespace tavro::proxy {

// The name the game's own DLL has once the proxy takes its place.
inline constexpr wchar_t ORIGINAL_NAME[] = L"OpenAL32_original.dll";

struct OriginalOpenAL {
    ALCcontext*(ALC_APIENTRY* create_context)(ALCdevice*, const ALCint*) = nullptr;
    void(ALC_APIENTRY* destroy_context)(ALCcontext*) = nullptr;
    void(AL_APIENTRY* listener_f)(ALenum, ALfloat) = nullptr;
    void(AL_APIENTRY* listener_fv)(ALenum, const ALfloat*) = nullptr;
    void(AL_APIENTRY* get_listener_f)(ALenum, ALfloat*) = nullptr;
    void(AL_APIENTRY* get_listener_fv)(ALenum, ALfloat*) = nullptr;
    ALCcontext*(ALC_APIENTRY* get_current_context)() = nullptr;
    void*(ALC_APIENTRY* alc_get_proc_address)(ALCdevice*, const ALCchar*) = nullptr;
    void*(AL_APIENTRY* al_get_proc_address)(const ALchar*) = nullptr;
    // OpenAL Soft's thread-local contexts (ALC_EXT_thread_local_context):
    // how a gain is applied to a context from the proxy's own thread.
    ALCboolean(ALC_APIENTRY* set_thread_context)(ALCcontext*) = nullptr;
    ALCcontext*(ALC_APIENTRY* get_thread_context)() = nullptr;
    // The original is loaded once, for as long as the proxy is: one
    // generation of contexts.
    std::uint64_t generation = 0;

    bool controllable() const { return set_thread_context && get_thread_context && listener_f; }
};

// Loaded once, beside the proxy's own file; every member null where it
// can't be.
const OriginalOpenAL& original();

// Notes the proxy's own module, from DllMain: nothing else happens there.
void note_own_module(void* module);

}  // namespace tavro::proxy
