// SPDX-License-Identifier: MIT
// OpenAL32.dll for Windows games under Wine and Proton (and on Windows):
// put in the place of a game's own OpenAL32.dll, which is renamed beside
// it (original_openal.h), it makes the game follow Tavro Volume's level.
// Every OpenAL name it doesn't wrap is forwarded to the original by the
// export table (openal32.def, made from data/openal-soft-exports.txt), so the game
// finds exactly what the original has. The wrapped calls follow the rules
// of the Linux gain library: each context starts at our level before
// alcCreateContext returns (the first at the stored level), the game's own
// AL_GAIN is kept and is all it sees, and each gain that arrives applies
// to every context.
#include "proxy/original_openal.h"
#include "proxy/proxy_gain.h"
#include "proxy/proxy_thread.h"
#include "settings/stored_level_file.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tavro::proxy {
namespace {

bool valid_gain(ALfloat value)
{
    return std::isfinite(value) && value >= 0.0f;
}

ALCcontext* context_of_this_thread(const OriginalOpenAL& al)
{
    if (al.get_thread_context) {
        if (ALCcontext* own = al.get_thread_context())
            return own;
    }
    return al.get_current_context ? al.get_current_context() : nullptr;
}

void say_once_uncontrollable()
{
    static std::once_flag said;
    std::call_once(said, [] {
        std::fputs("tavro-openal32: this OpenAL has no thread-local contexts; "
                   "the game keeps its own level\n", stderr);
        std::fflush(stderr);
    });
}

void take_new_context(ALCcontext* context, const OriginalOpenAL& al)
{
    if (!al.controllable()) {
        say_once_uncontrollable();
        return;
    }
    ProxyGain& state = gain_state();
    bool start = false;
    {
        std::unique_lock<std::mutex> held(state.lock);
        if (!state.our_gain_known) {
            held.unlock();
            const std::string file = settings_file_seen_from_windows();
            const auto stored = static_cast<float>(
                (file.empty() ? 100.0 : stored_level_in_file(file)) / 100.0);
            held.lock();
            if (!state.our_gain_known) {
                state.our_gain = stored;
                state.our_gain_known = true;
            }
        }
        if (GameContext* old = find_context(context))
            *old = {context, 1.0f};  // made again at a freed context's address
        else
            state.contexts.push_back({context, 1.0f});
        apply_to(*find_context(context), al);
        start = !state.thread_started;
        state.thread_started = true;
    }
    if (start)
        start_proxy_thread();
}

template <typename Set>
void set_own_gain(ALfloat value, const OriginalOpenAL& al, Set set)
{
    ALCcontext* context = context_of_this_thread(al);
    ProxyGain& state = gain_state();
    for (;;) {
        ALfloat product = value;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> held(state.lock);
            if (GameContext* game = find_context(context)) {
                game->own_gain = value;
                product = value * state.our_gain;
            }
            seen = state.gain_changes;
        }
        set(product);
        const std::lock_guard<std::mutex> held(state.lock);
        if (seen == state.gain_changes)
            return;
    }
}

void report_own_gain(ALfloat* value, const OriginalOpenAL& al)
{
    if (!value)
        return;
    ALCcontext* context = context_of_this_thread(al);
    const std::lock_guard<std::mutex> held(gain_state().lock);
    if (const GameContext* game = find_context(context))
        *value = game->own_gain;
}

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
    const OriginalOpenAL& al = original();
    if (!al.create_context)
        return nullptr;
    ALCcontext* context = al.create_context(device, attributes);
    if (context) {
        try {
            tavro::proxy::take_new_context(context, al);
        } catch (...) {
        }
    }
    return context;
}

void ALC_APIENTRY tavro_alcDestroyContext(ALCcontext* context)
{
    const OriginalOpenAL& al = original();
    {
        auto& state = tavro::proxy::gain_state();
        const std::lock_guard<std::mutex> held(state.lock);
        std::erase_if(state.contexts,
                      [&](const tavro::proxy::GameContext& game) { return game.context == context; });
    }
    if (al.destroy_context)
        al.destroy_context(context);
}

void AL_APIENTRY tavro_alListenerf(ALenum param, ALfloat value)
{
    const OriginalOpenAL& al = original();
    if (!al.listener_f)
        return;
    if (param != AL_GAIN || !tavro::proxy::valid_gain(value)) {
        al.listener_f(param, value);
        return;
    }
    try {
        tavro::proxy::set_own_gain(value, al, [&](ALfloat product) { al.listener_f(AL_GAIN, product); });
    } catch (...) {
    }
}

void AL_APIENTRY tavro_alListenerfv(ALenum param, const ALfloat* values)
{
    const OriginalOpenAL& al = original();
    if (!al.listener_fv)
        return;
    if (param != AL_GAIN || !values || !tavro::proxy::valid_gain(values[0])) {
        al.listener_fv(param, values);
        return;
    }
    try {
        tavro::proxy::set_own_gain(values[0], al,
                                   [&](ALfloat product) { al.listener_fv(AL_GAIN, &product); });
    } catch (...) {
    }
}

void AL_APIENTRY tavro_alGetListenerf(ALenum param, ALfloat* value)
{
    const OriginalOpenAL& al = original();
    if (!al.get_listener_f)
        return;
    al.get_listener_f(param, value);
    if (param == AL_GAIN)
        tavro::proxy::report_own_gain(value, al);
}

void AL_APIENTRY tavro_alGetListenerfv(ALenum param, ALfloat* values)
{
    const OriginalOpenAL& al = original();
    if (!al.get_listener_fv)
        return;
    al.get_listener_fv(param, values);
    if (param == AL_GAIN)
        tavro::proxy::report_own_gain(values, al);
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
