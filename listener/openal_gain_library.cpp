// SPDX-License-Identifier: MIT
// libtavro-openal-gain.so: loaded into an unchanged OpenAL program with
// LD_PRELOAD (tavro-openal-run does that), it makes that program follow
// Tavro Volume's level. Each context the program makes starts at that
// level before alcCreateContext returns: the first at the level stored in
// the settings file, later ones at the last level heard. A thread of its
// own (gain_thread.h) then holds 127.0.0.1:10787 and applies each gain that
// arrives, to the listener gain of every live context, times the
// program's own listener gain, which the program alone sees and sets.
//
// The program is never to be harmed: no exception, signal or abort leaves
// the library; where it can't act, one line on standard error says so, at
// the first context it can't control, and the program keeps its own level;
// no lock of ours is held while the program's own call runs in OpenAL.
#include "listener/gain_control.h"
#include "listener/gain_thread.h"
#include "listener/real_openal.h"
#include "settings/stored_level_file.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>

namespace tavro::gain {
namespace {

bool valid_gain(ALfloat value)
{
    return std::isfinite(value) && value >= 0.0f;
}

ALCcontext* context_of_this_thread()
{
    if (openal().get_thread_context) {
        if (ALCcontext* own = openal().get_thread_context())
            return own;
    }
    return openal().get_current_context ? openal().get_current_context() : nullptr;
}

void say_once_uncontrollable()
{
    static std::once_flag said;
    std::call_once(said, [] {
        std::fputs("tavro-openal-gain: this OpenAL has no thread-local contexts; "
                   "the program keeps its own level\n", stderr);
    });
}

// A new context, before the program sees it: at our gain, from the first
// sample. The first context of the process reads the stored level, unless
// a gain has come already, and starts the thread.
void take_new_context(ALCcontext* context)
{
    if (!openal().controllable()) {
        say_once_uncontrollable();
        return;
    }
    GainControl& state = control();
    bool start = false;
    {
        std::unique_lock<std::mutex> held(state.lock);
        if (!state.our_gain_known) {
            held.unlock();
            const auto stored = static_cast<float>(stored_level_of_user() / 100.0);
            held.lock();
            if (!state.our_gain_known) {
                state.our_gain = stored;
                state.our_gain_known = true;
            }
        }
        if (LiveContext* old = find_live(context))
            *old = {context, 1.0f};  // made again at a freed context's address
        else
            state.contexts.push_back({context, 1.0f});
        apply_to(*find_live(context));
        start = !state.thread_started;
        state.thread_started = true;
    }
    if (start)
        start_gain_thread();
}

// Sets the program's own gain `value` on its current context: notes it,
// and sets the product in OpenAL, again if a gain of ours came meanwhile.
void set_own_gain(ALfloat value, const std::function<void(ALfloat)>& set)
{
    ALCcontext* context = context_of_this_thread();
    GainControl& state = control();
    for (;;) {
        ALfloat product = value;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> held(state.lock);
            if (LiveContext* live = find_live(context)) {
                live->own_gain = value;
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

// The program's own gain on its current context, where we know it.
void report_own_gain(ALfloat* value)
{
    if (!value)
        return;
    ALCcontext* context = context_of_this_thread();
    const std::lock_guard<std::mutex> held(control().lock);
    if (const LiveContext* live = find_live(context))
        *value = live->own_gain;
}

}  // namespace
}  // namespace tavro::gain

using tavro::gain::openal;

extern "C" {

__attribute__((visibility("default"))) ALCcontext* alcCreateContext(ALCdevice* device,
                                                                    const ALCint* attributes)
{
    if (!openal().create_context)
        return nullptr;
    ALCcontext* context = openal().create_context(device, attributes);
    if (context) {
        try {
            tavro::gain::take_new_context(context);
        } catch (...) {
            // Untracked: it keeps its own level.
        }
    }
    return context;
}

__attribute__((visibility("default"))) void alcDestroyContext(ALCcontext* context)
{
    {
        auto& state = tavro::gain::control();
        const std::lock_guard<std::mutex> held(state.lock);
        std::erase_if(state.contexts,
                      [&](const tavro::gain::LiveContext& c) { return c.context == context; });
    }
    if (openal().destroy_context)
        openal().destroy_context(context);
}

__attribute__((visibility("default"))) void alListenerf(ALenum param, ALfloat value)
{
    if (!openal().listener_f)
        return;
    if (param != AL_GAIN || !tavro::gain::valid_gain(value)) {
        openal().listener_f(param, value);
        return;
    }
    try {
        tavro::gain::set_own_gain(value,
                                  [](ALfloat product) { openal().listener_f(AL_GAIN, product); });
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void alListenerfv(ALenum param, const ALfloat* values)
{
    if (!openal().listener_fv)
        return;
    if (param != AL_GAIN || !values || !tavro::gain::valid_gain(values[0])) {
        openal().listener_fv(param, values);
        return;
    }
    try {
        tavro::gain::set_own_gain(
            values[0], [](ALfloat product) { openal().listener_fv(AL_GAIN, &product); });
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void alGetListenerf(ALenum param, ALfloat* value)
{
    if (!openal().get_listener_f)
        return;
    openal().get_listener_f(param, value);
    if (param == AL_GAIN)
        tavro::gain::report_own_gain(value);
}

__attribute__((visibility("default"))) void alGetListenerfv(ALenum param, ALfloat* values)
{
    if (!openal().get_listener_fv)
        return;
    openal().get_listener_fv(param, values);
    if (param == AL_GAIN)
        tavro::gain::report_own_gain(values);
}

// The functions above, also to a program that asks OpenAL for them.
__attribute__((visibility("default"))) void* alcGetProcAddress(ALCdevice* device,
                                                               const ALCchar* name)
{
    if (!openal().alc_get_proc_address)
        return nullptr;
    void* real = openal().alc_get_proc_address(device, name);
    void* own = real ? tavro::gain::own_function(name) : nullptr;
    return own ? own : real;
}

__attribute__((visibility("default"))) void* alGetProcAddress(const ALchar* name)
{
    if (!openal().al_get_proc_address)
        return nullptr;
    void* real = openal().al_get_proc_address(name);
    void* own = real ? tavro::gain::own_function(name) : nullptr;
    return own ? own : real;
}

}  // extern "C"
