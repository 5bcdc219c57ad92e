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
// Each entry point looks up the OpenAL in use at each call: the program
// may unload it and load it again at another address.
#include "gain/gain_control.h"
#include "gain/gain_thread.h"
#include "gain/lookup_answer.h"
#include "gain/real_openal.h"
#include "gain/switches.h"
#include "link/gain_datagram.h"
#include "settings/stored_level_file.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace tavro::gain {
namespace {

bool valid_gain(ALfloat value)
{
    return std::isfinite(value) && value >= 0.0f;
}

ALCcontext* context_of_this_thread(const RealOpenAL& al)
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
        std::fputs("tavro-openal-gain: this OpenAL has no thread-local contexts; "
                   "the program keeps its own level\n", stderr);
    });
}

// A new context, before the program sees it: at our gain, from the first
// sample. The first context of the process reads the stored level, unless
// a gain has come already, and starts the thread.
void take_new_context(ALCcontext* context, const RealOpenAL& al)
{
    if (!al.controllable()) {
        say_once_uncontrollable();
        return;
    }
    GainControl& state = control();
    bool start = false;
    float gain = 1.0f;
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
        forget_gone_contexts(al);
        if (LiveContext* old = find_live(context, al))
            *old = {context, 1.0f, al.generation};  // made again at a freed context's address
        else
            state.contexts.push_back({context, 1.0f, al.generation});
        apply_to(*find_live(context, al), al);
        gain = state.our_gain;
        start = !state.thread_started;
        state.thread_started = true;
    }
    if (debug_on()) {
        char address[2 * sizeof(std::uintptr_t)];
        const auto written = std::to_chars(address, address + sizeof address,
                                           reinterpret_cast<std::uintptr_t>(context), 16);
        debug_line("context 0x" + std::string(address, written.ptr) + " controlled, at level " +
                   gain_datagram(gain));
    }
    if (start)
        start_gain_thread();
}

// Sets the program's own gain `value` on its current context: notes it,
// and sets the product in OpenAL, again if a gain of ours came meanwhile.
void set_own_gain(ALfloat value, const RealOpenAL& al, const std::function<void(ALfloat)>& set)
{
    ALCcontext* context = context_of_this_thread(al);
    GainControl& state = control();
    for (;;) {
        ALfloat product = value;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> held(state.lock);
            if (LiveContext* live = find_live(context, al)) {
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
void report_own_gain(ALfloat* value, const RealOpenAL& al)
{
    if (!value)
        return;
    ALCcontext* context = context_of_this_thread(al);
    const std::lock_guard<std::mutex> held(control().lock);
    if (const LiveContext* live = find_live(context, al))
        *value = live->own_gain;
}

// Where the program looks up one of our names through OpenAL itself:
// ours, where OpenAL has the function, unless another wrapper of that
// function asks for the next one.
void* answer_through_openal(const char* name, void* real, const void* caller)
{
    if (!real || left_alone(caller, name))
        return real;
    void* own = own_function(name);
    return own ? own : real;
}

// At load, where TAVRO_GAIN_DEBUG=1: what it is loaded into.
__attribute__((constructor)) void say_loaded()
{
    if (!debug_on())
        return;
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    debug_line("loaded into " + (program.empty() ? std::string("a program") : program) +
               " (process " + std::to_string(::getpid()) + ")");
    if (!dlsym_answers_on())
        debug_line("dlsym lookups left alone (TAVRO_GAIN_DLSYM=0)");
}

}  // namespace
}  // namespace tavro::gain

using tavro::gain::openal;
using tavro::gain::RealOpenAL;

extern "C" {

__attribute__((visibility("default"))) ALCcontext* alcCreateContext(ALCdevice* device,
                                                                    const ALCint* attributes)
{
    const RealOpenAL& al = openal();
    if (!al.create_context)
        return nullptr;
    ALCcontext* context = al.create_context(device, attributes);
    if (context) {
        try {
            tavro::gain::take_new_context(context, al);
        } catch (...) {
            // Untracked: it keeps its own level.
        }
    }
    return context;
}

__attribute__((visibility("default"))) void alcDestroyContext(ALCcontext* context)
{
    const RealOpenAL& al = openal();
    {
        auto& state = tavro::gain::control();
        const std::lock_guard<std::mutex> held(state.lock);
        std::erase_if(state.contexts,
                      [&](const tavro::gain::LiveContext& c) { return c.context == context; });
    }
    if (al.destroy_context)
        al.destroy_context(context);
}

__attribute__((visibility("default"))) void alListenerf(ALenum param, ALfloat value)
{
    const RealOpenAL& al = openal();
    if (!al.listener_f)
        return;
    if (param != AL_GAIN || !tavro::gain::valid_gain(value)) {
        al.listener_f(param, value);
        return;
    }
    try {
        tavro::gain::set_own_gain(value, al,
                                  [&](ALfloat product) { al.listener_f(AL_GAIN, product); });
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void alListenerfv(ALenum param, const ALfloat* values)
{
    const RealOpenAL& al = openal();
    if (!al.listener_fv)
        return;
    if (param != AL_GAIN || !values || !tavro::gain::valid_gain(values[0])) {
        al.listener_fv(param, values);
        return;
    }
    try {
        tavro::gain::set_own_gain(values[0], al,
                                  [&](ALfloat product) { al.listener_fv(AL_GAIN, &product); });
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void alGetListenerf(ALenum param, ALfloat* value)
{
    const RealOpenAL& al = openal();
    if (!al.get_listener_f)
        return;
    al.get_listener_f(param, value);
    if (param == AL_GAIN)
        tavro::gain::report_own_gain(value, al);
}

__attribute__((visibility("default"))) void alGetListenerfv(ALenum param, ALfloat* values)
{
    const RealOpenAL& al = openal();
    if (!al.get_listener_fv)
        return;
    al.get_listener_fv(param, values);
    if (param == AL_GAIN)
        tavro::gain::report_own_gain(values, al);
}

// The functions above, also to a program that asks OpenAL for them.
__attribute__((visibility("default"))) void* alcGetProcAddress(ALCdevice* device,
                                                               const ALCchar* name)
{
    const RealOpenAL& al = openal();
    if (!al.alc_get_proc_address)
        return nullptr;
    return tavro::gain::answer_through_openal(name, al.alc_get_proc_address(device, name),
                                              __builtin_return_address(0));
}

__attribute__((visibility("default"))) void* alGetProcAddress(const ALchar* name)
{
    const RealOpenAL& al = openal();
    if (!al.al_get_proc_address)
        return nullptr;
    return tavro::gain::answer_through_openal(name, al.al_get_proc_address(name),
                                              __builtin_return_address(0));
}

}  // extern "C"
