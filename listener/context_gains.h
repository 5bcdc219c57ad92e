// SPDX-License-Identifier: MIT
#pragma once

#include "link/gain_datagram.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The rules a program's contexts follow under our level, one copy for the
// Linux gain library and the Windows proxy: each context starts at our
// level (the first at the stored one, unless a gain came before), the
// program's own AL_GAIN is kept per context (the program sees only that,
// OpenAL hears it times ours), a set of its own that crosses one of ours is
// set again, and our level goes to every live context. Over `Table`, the
// OpenAL each one reaches: its function pointers, named as OpenAL's
// functions are (listener_f, get_thread_context, set_thread_context,
// get_current_context), controllable(), and the generation of the OpenAL
// loaded now, whose contexts alone are live (an OpenAL unloaded and loaded
// again made the others). Whoever applies a gain holds `lock`, so a context
// can't go while in use; no program's call into OpenAL runs under it.
namespace tavro {

struct KnownContext {
    ALCcontext* context;
    float own_gain;            // the program's own AL_GAIN for it
    std::uint64_t generation;  // of the OpenAL that made it
};

struct ContextGains {
    std::mutex lock;
    std::vector<KnownContext> contexts;
    float our_gain = 1.0f;
    bool our_gain_known = false;  // from the settings file or a datagram
    std::uint64_t gain_changes = 0;
    bool thread_started = false;
    bool closing = false;  // the program is ending: no context is touched
};

// The one of the library or the proxy this is built into. Never destroyed:
// its thread may still run while the program's static objects go at exit.
inline ContextGains& context_gains()
{
    static ContextGains* const state = new ContextGains;
    return *state;
}

// The debug line for a gain taken and applied to `count` contexts.
inline std::string applied_line(float gain, std::size_t count)
{
    return "level " + gain_datagram(gain) + " applied to " + std::to_string(count) + " context(s)";
}

// A gain the program may set as its own; any other goes to OpenAL as it is.
inline bool valid_own_gain(ALfloat value)
{
    return std::isfinite(value) && value >= 0.0f;
}

// The context the program's calls on this thread reach.
template <typename Table>
ALCcontext* context_of_this_thread(const Table& al)
{
    if (al.get_thread_context) {
        if (ALCcontext* own = al.get_thread_context())
            return own;
    }
    return al.get_current_context ? al.get_current_context() : nullptr;
}

// With `lock` held, as each one below: the program's context, made by the
// OpenAL loaded now; null for one we don't know.
template <typename Table>
KnownContext* find_known(ContextGains& state, ALCcontext* context, const Table& al)
{
    const auto found = std::find_if(state.contexts.begin(), state.contexts.end(),
                                    [&](const KnownContext& known) {
                                        return known.context == context &&
                                               known.generation == al.generation;
                                    });
    return found == state.contexts.end() ? nullptr : &*found;
}

template <typename Table>
void forget_gone_contexts(ContextGains& state, const Table& al)
{
    std::erase_if(state.contexts,
                  [&](const KnownContext& known) { return known.generation != al.generation; });
}

// The program's own gain times ours on the context, set from the calling
// thread, which keeps the context it had.
template <typename Table>
void apply_to(const ContextGains& state, const KnownContext& known, const Table& al)
{
    if (known.generation != al.generation || !al.controllable())
        return;
    ALCcontext* before = al.get_thread_context();
    if (!al.set_thread_context(known.context))
        return;
    al.listener_f(AL_GAIN, known.own_gain * state.our_gain);
    al.set_thread_context(before);
}

// Takes `gain` as ours and applies it to every live context: true where it
// changed anything.
template <typename Table>
bool take_gain(ContextGains& state, float gain, const Table& al)
{
    state.our_gain_known = true;
    if (state.closing || gain == state.our_gain)
        return false;
    state.our_gain = gain;
    ++state.gain_changes;
    forget_gone_contexts(state, al);
    for (const KnownContext& known : state.contexts)
        apply_to(state, known, al);
    return true;
}

// A context the program destroys: nothing of ours reaches it again. Takes
// `lock`.
inline void forget_context(ContextGains& state, ALCcontext* context)
{
    const std::lock_guard<std::mutex> held(state.lock);
    std::erase_if(state.contexts, [&](const KnownContext& known) { return known.context == context; });
}

struct NewContext {
    float gain;  // ours, which it starts at
    bool start;  // the first: the thread that takes the gains is to start
};

// A new context, before the program sees it: at our gain, from the first
// sample. Without `lock`: the stored level (`stored()`, 0 to 1) is read
// only while none is known, outside it.
template <typename Table, typename Stored>
NewContext take_new_context(ContextGains& state, ALCcontext* context, const Table& al,
                            const Stored& stored)
{
    std::unique_lock<std::mutex> held(state.lock);
    if (!state.our_gain_known) {
        held.unlock();
        const float level = stored();
        held.lock();
        if (!state.our_gain_known) {
            state.our_gain = level;
            state.our_gain_known = true;
        }
    }
    forget_gone_contexts(state, al);
    if (KnownContext* old = find_known(state, context, al))
        *old = {context, 1.0f, al.generation};  // made again at a freed context's address
    else
        state.contexts.push_back({context, 1.0f, al.generation});
    apply_to(state, *find_known(state, context, al), al);
    const NewContext taken{state.our_gain, !state.thread_started};
    state.thread_started = true;
    return taken;
}

// The program's own gain `value` on its current context: noted, and the
// product set in OpenAL by `set`, again if a gain of ours came meanwhile.
// Without `lock`.
template <typename Table, typename Set>
void set_own_gain(ContextGains& state, ALfloat value, const Table& al, const Set& set)
{
    ALCcontext* context = context_of_this_thread(al);
    for (;;) {
        ALfloat product = value;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> held(state.lock);
            if (KnownContext* known = find_known(state, context, al)) {
                known->own_gain = value;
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

// The program's own gain on its current context, where we know it, over
// what OpenAL holds. Without `lock`.
template <typename Table>
void report_own_gain(ContextGains& state, ALfloat* value, const Table& al)
{
    if (!value)
        return;
    ALCcontext* context = context_of_this_thread(al);
    const std::lock_guard<std::mutex> held(state.lock);
    if (const KnownContext* known = find_known(state, context, al))
        *value = known->own_gain;
}

// The bodies of the wrapped entry points, which each side exports with its
// own OpenAL: `Side` is what differs, the stored level (stored(), 0 to 1),
// the one line where OpenAL can't be controlled (uncontrollable()), the
// debug switch and its lines (debug(), say(text)) and the thread that takes
// the gains (start_thread()). No exception leaves them: where the rules
// can't be followed, the program keeps its own level.
template <typename Table, typename Side>
ALCcontext* create_context(ContextGains& state, const Table& al, const Side& side, ALCdevice* device,
                           const ALCint* attributes)
{
    if (!al.create_context)
        return nullptr;
    ALCcontext* context = al.create_context(device, attributes);
    if (!context)
        return context;
    if (!al.controllable()) {
        side.uncontrollable();
        return context;
    }
    try {
        const NewContext taken = take_new_context(state, context, al, [&] { return side.stored(); });
        if (side.debug()) {
            char address[2 * sizeof(std::uintptr_t)];
            const auto written = std::to_chars(address, address + sizeof address,
                                               reinterpret_cast<std::uintptr_t>(context), 16);
            side.say("context 0x" + std::string(address, written.ptr) + " controlled, at level " +
                     gain_datagram(taken.gain));
        }
        if (taken.start)
            side.start_thread();
    } catch (...) {
        // Untracked: it keeps its own level.
    }
    return context;
}

template <typename Table>
void destroy_context(ContextGains& state, const Table& al, ALCcontext* context)
{
    forget_context(state, context);
    if (al.destroy_context)
        al.destroy_context(context);
}

template <typename Table>
void listener_f(ContextGains& state, const Table& al, ALenum param, ALfloat value)
{
    if (!al.listener_f)
        return;
    if (param != AL_GAIN || !valid_own_gain(value)) {
        al.listener_f(param, value);
        return;
    }
    try {
        set_own_gain(state, value, al, [&](ALfloat product) { al.listener_f(AL_GAIN, product); });
    } catch (...) {
    }
}

template <typename Table>
void listener_fv(ContextGains& state, const Table& al, ALenum param, const ALfloat* values)
{
    if (!al.listener_fv)
        return;
    if (param != AL_GAIN || !values || !valid_own_gain(values[0])) {
        al.listener_fv(param, values);
        return;
    }
    try {
        set_own_gain(state, values[0], al, [&](ALfloat product) { al.listener_fv(AL_GAIN, &product); });
    } catch (...) {
    }
}

// alGetListenerf and alGetListenerfv, each through `get`, its function.
template <typename Table, typename Get>
void get_listener(ContextGains& state, const Table& al, Get get, ALenum param, ALfloat* values)
{
    if (!get)
        return;
    get(param, values);
    if (param == AL_GAIN)
        report_own_gain(state, values, al);
}

}  // namespace tavro
