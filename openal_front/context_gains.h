// SPDX-License-Identifier: MIT
#pragma once

#include "openal_front/openal_functions.h"

#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

// The rules a program's contexts follow under our level, one copy for the
// Linux gain library and the Windows proxy: each context starts at our
// level (the first at the stored one, unless a gain came before), the
// program's own AL_GAIN is kept per context (the program sees only that,
// OpenAL hears it times ours), a set of its own that crosses one of ours is
// set again, and our level goes to every live context. At a level of 0 the
// program's effect slots are silenced too: the listener's gain reaches what
// goes into an effect, not the tail that comes out of it. Over the OpenAL
// the program has now (OpenALFunctions), whose contexts alone are live
// (an OpenAL unloaded and loaded again made the others). Whoever applies a
// gain holds `lock`, so a context can't go while in use; no program's call
// into OpenAL runs under it.
namespace tavro::front {

struct KnownContext {
    ALCcontext* context;
    float own_gain;            // the program's own AL_GAIN for it
    std::uint64_t generation;  // of the OpenAL that made it
};

// An effect slot of a known context, with the program's own slot gain.
struct KnownSlot {
    ALCcontext* context;
    ALuint slot;
    float own_gain;
};

struct ContextGains {
    std::mutex lock;
    std::vector<KnownContext> contexts;
    std::vector<KnownSlot> slots;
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

// A gain the program may set as its own; any other goes to OpenAL as it is.
inline bool valid_own_gain(ALfloat value)
{
    return std::isfinite(value) && value >= 0.0f;
}

// A slot gain OpenAL takes (0 to 1); any other goes to OpenAL as it is.
inline bool valid_slot_gain(ALfloat value)
{
    return value >= 0.0f && value <= 1.0f;
}

// The gain a slot plays at under ours: its own, or nothing while we mute.
inline float slot_gain(const ContextGains& state, float own)
{
    return state.our_gain == 0.0f ? 0.0f : own;
}

// The context the program's calls on this thread reach.
inline ALCcontext* context_of_this_thread(const OpenALFunctions& al)
{
    if (al.alcGetThreadContext) {
        if (ALCcontext* own = al.alcGetThreadContext())
            return own;
    }
    return al.alcGetCurrentContext ? al.alcGetCurrentContext() : nullptr;
}

// With `lock` held, as each one below: the program's context, made by the
// OpenAL loaded now; null for one we don't know.
inline KnownContext* find_known(ContextGains& state, ALCcontext* context, const OpenALFunctions& al)
{
    const auto found = std::find_if(state.contexts.begin(), state.contexts.end(),
                                    [&](const KnownContext& known) {
                                        return known.context == context &&
                                               known.generation == al.generation;
                                    });
    return found == state.contexts.end() ? nullptr : &*found;
}

inline KnownSlot* find_slot(ContextGains& state, ALCcontext* context, ALuint slot)
{
    const auto found = std::find_if(state.slots.begin(), state.slots.end(), [&](const KnownSlot& known) {
        return known.context == context && known.slot == slot;
    });
    return found == state.slots.end() ? nullptr : &*found;
}

inline void forget_slots_of(ContextGains& state, ALCcontext* context)
{
    std::erase_if(state.slots, [&](const KnownSlot& known) { return known.context == context; });
}

inline void forget_gone_contexts(ContextGains& state, const OpenALFunctions& al)
{
    std::erase_if(state.contexts, [&](const KnownContext& known) {
        if (known.generation == al.generation)
            return false;
        forget_slots_of(state, known.context);
        return true;
    });
}

// The program's own gain times ours on the context, and its slots at
// theirs under ours where `slots`, set from the calling thread, which keeps
// the context it had.
inline void apply_to(const ContextGains& state, const KnownContext& known, const OpenALFunctions& al,
                     bool slots)
{
    if (known.generation != al.generation || !al.controllable())
        return;
    ALCcontext* before = al.alcGetThreadContext();
    if (!al.alcSetThreadContext(known.context))
        return;
    al.alListenerf(AL_GAIN, known.own_gain * state.our_gain);
    if (slots && al.alAuxiliaryEffectSlotf) {
        for (const KnownSlot& slot : state.slots) {
            if (slot.context == known.context)
                al.alAuxiliaryEffectSlotf(slot.slot, AL_EFFECTSLOT_GAIN,
                                          slot_gain(state, slot.own_gain));
        }
    }
    al.alcSetThreadContext(before);
}

// Takes `gain` as ours and applies it to every live context: true where it
// changed anything. The slots are set again only where the level goes to
// 0 or comes back from it.
inline bool take_gain(ContextGains& state, float gain, const OpenALFunctions& al)
{
    state.our_gain_known = true;
    if (state.closing || gain == state.our_gain)
        return false;
    const bool slots = (gain == 0.0f) != (state.our_gain == 0.0f);
    state.our_gain = gain;
    ++state.gain_changes;
    forget_gone_contexts(state, al);
    for (const KnownContext& known : state.contexts)
        apply_to(state, known, al, slots);
    return true;
}

// A context the program destroys: nothing of ours reaches it again. Takes
// `lock`.
inline void forget_context(ContextGains& state, ALCcontext* context)
{
    const std::lock_guard<std::mutex> held(state.lock);
    std::erase_if(state.contexts, [&](const KnownContext& known) { return known.context == context; });
    forget_slots_of(state, context);
}

struct NewContext {
    float gain;  // ours, which it starts at
    bool start;  // the first: the thread that takes the gains is to start
};

// A new context, before the program sees it: at our gain, from the first
// sample. Without `lock`: the stored level (`stored()`, 0 to 1) is read
// only while none is known, outside it.
template <typename Stored>
NewContext take_new_context(ContextGains& state, ALCcontext* context, const OpenALFunctions& al,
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
    // Made again at the address of a context whose end we didn't see: a
    // new one, with nothing of the old.
    forget_slots_of(state, context);
    if (KnownContext* old = find_known(state, context, al))
        *old = {context, 1.0f, al.generation};
    else
        state.contexts.push_back({context, 1.0f, al.generation});
    apply_to(state, *find_known(state, context, al), al, false);
    const NewContext taken{state.our_gain, !state.thread_started};
    state.thread_started = true;
    return taken;
}

// The program's own gain `value` for `context` (null: one we don't know):
// noted, and the product set in OpenAL by `set`, again if a gain of ours
// came meanwhile. Without `lock`.
template <typename Set>
void set_own_gain(ContextGains& state, ALCcontext* context, ALfloat value, const OpenALFunctions& al,
                  const Set& set)
{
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

// The program's own gain for `context`, where we know it, over what OpenAL
// holds. Without `lock`.
inline void report_own_gain(ContextGains& state, ALCcontext* context, ALfloat* value,
                            const OpenALFunctions& al)
{
    if (!value)
        return;
    const std::lock_guard<std::mutex> held(state.lock);
    if (const KnownContext* known = find_known(state, context, al))
        *value = known->own_gain;
}

// New slots of `context` that OpenAL made (`is_slot`): known, at their own
// gain of 1, and silent at once while we mute (through `set`, on the
// program's own thread and context). Without `lock`.
template <typename IsSlot, typename Set>
void take_new_slots(ContextGains& state, ALCcontext* context, ALsizei count, const ALuint* slots,
                    const OpenALFunctions& al, const IsSlot& is_slot, const Set& set)
{
    if (!slots || count <= 0)
        return;
    for (ALsizei i = 0; i < count; ++i) {
        if (!is_slot(slots[i]))
            continue;
        for (;;) {
            float gain = 1.0f;
            std::uint64_t seen = 0;
            {
                const std::lock_guard<std::mutex> held(state.lock);
                if (!find_known(state, context, al))
                    return;
                if (KnownSlot* old = find_slot(state, context, slots[i]))
                    old->own_gain = 1.0f;
                else
                    state.slots.push_back({context, slots[i], 1.0f});
                gain = slot_gain(state, 1.0f);
                seen = state.gain_changes;
            }
            if (gain != 1.0f)
                set(slots[i], gain);
            const std::lock_guard<std::mutex> held(state.lock);
            if (seen == state.gain_changes)
                break;
        }
    }
}

// Slots the program deletes: nothing of ours reaches them again. Takes
// `lock`.
inline void forget_slots(ContextGains& state, ALCcontext* context, ALsizei count, const ALuint* slots)
{
    if (!slots || count <= 0)
        return;
    const std::lock_guard<std::mutex> held(state.lock);
    std::erase_if(state.slots, [&](const KnownSlot& known) {
        return known.context == context && std::find(slots, slots + count, known.slot) != slots + count;
    });
}

// The program's own gain `value` for a slot: noted, and what it plays at
// under ours set by `set`, again if a gain of ours came meanwhile. Without
// `lock`.
template <typename Set>
void set_own_slot_gain(ContextGains& state, ALCcontext* context, ALuint slot, ALfloat value,
                       const OpenALFunctions& al, const Set& set)
{
    for (;;) {
        ALfloat gain = value;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> held(state.lock);
            KnownSlot* known = find_known(state, context, al) ? find_slot(state, context, slot) : nullptr;
            if (known) {
                known->own_gain = value;
                gain = slot_gain(state, value);
            }
            seen = state.gain_changes;
        }
        set(gain);
        const std::lock_guard<std::mutex> held(state.lock);
        if (seen == state.gain_changes)
            return;
    }
}

// The program's own slot gain, where we know it, over what OpenAL holds.
// Without `lock`.
inline void report_own_slot_gain(ContextGains& state, ALCcontext* context, ALuint slot,
                                 ALfloat* value, const OpenALFunctions& al)
{
    if (!value)
        return;
    const std::lock_guard<std::mutex> held(state.lock);
    if (!find_known(state, context, al))
        return;
    if (const KnownSlot* known = find_slot(state, context, slot))
        *value = known->own_gain;
}

}  // namespace tavro::front
