// SPDX-License-Identifier: MIT
#pragma once

#include "link/gain_datagram.h"
#include "openal_front/context_gains.h"
#include "openal_front/front_lines.h"

#include <charconv>
#include <string>

// The bodies of the wrapped entry points (wrapped_functions.h), one for
// each row, named wrapped_<name>, which each side exports with its own
// OpenAL. `Side` is what differs:
//   openal()          the OpenAL the program has now
//   stored()          the stored level, 0 to 1
//   debug(), say(t)   the debug switch and its lines
//   who()             the name its lines start with
//   start_thread()    the thread that takes the gains
//   start_uncontrolled_thread()  where the OpenAL can't be controlled, a
//                     thread that only shows so (link/follower_threads.h)
//                     and waits for the program's end; once per process
//   own(name)         its own function for a wrapped name
//   left_alone(caller, name)  a lookup it leaves as it is (another
//                     wrapper looking for the next function)
// Each takes first the address its call came from. No exception leaves
// them: where the rules can't be followed, the program keeps its own
// level.
namespace tavro::front {

// Stands between a program and OpenAL, so that the program's gains and ours stay apart in the
// shared ContextGains state. Creating a context records it there; destroying it, or deleting a
// slot, drops the record before OpenAL frees the object. Setters note the program's value and send
// OpenAL the one that results under our level; getters let OpenAL answer first, then put the
// program's value over it. Plain functions work on the calling thread's context, Direct ones on
// the context passed, through the same helpers. Lookups by name hand out the side's own functions,
// so fetched pointers take the same path.
template <typename Side>
ALCcontext* wrapped_alcCreateContext(const void*, ALCdevice* device, const ALCint* attributes)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alcCreateContext)
        return nullptr;
    // The context is made before the state's lock is taken, as no call of the program's into
    // OpenAL may run under it.
    ALCcontext* context = al.alcCreateContext(device, attributes);
    if (!context)
        return context;
    // A context left here is never recorded, so find_known gives null for it later: its sets pass
    // through unscaled and its reads keep OpenAL's answer.
    if (!al.controllable()) {
        say_uncontrollable(Side::who());
        Side::start_uncontrolled_thread();
        return context;
    }
    try {
        // Applies our gain before the pointer is returned, so the program can't play anything on
        // the context at full level first. The stored level is read only while no gain is known; a
        // datagram that arrives during that read wins over it.
        const NewContext taken = take_new_context(context_gains(), context, al,
                                                  [] { return Side::stored(); });
        if (Side::debug()) {
            // Two hex digits for each byte of a pointer, 16 characters where it has 8 bytes.
            // to_chars writes no terminating null, so the string below is cut at written.ptr.
            char address[2 * sizeof(std::uintptr_t)];
            const auto written = std::to_chars(address, address + sizeof address,
                                               reinterpret_cast<std::uintptr_t>(context), 16);
            Side::say("context 0x" + std::string(address, written.ptr) + " controlled, at level " +
                      gain_datagram(taken.gain));
        }
        // True for the first context taken only: take_new_context sets thread_started under the
        // lock, so two threads creating contexts at once can't both get it.
        if (taken.start)
            Side::start_thread();
    } catch (...) {
        // Untracked: it keeps its own level.
    }
    return context;
}

template <typename Side>
void wrapped_alcDestroyContext(const void*, ALCcontext* context)
{
    const OpenALFunctions& al = Side::openal();
    // Must come before the destroy. Taking the lock waits out a gain being applied to this
    // context, and afterwards take_gain no longer finds it. The other way round, a gain could
    // reach a freed context, or a new context made at the same address on another thread could
    // lose its fresh record.
    forget_context(context_gains(), context);
    if (al.alcDestroyContext)
        al.alcDestroyContext(context);
}

// The listener's gain, set and read for `context`, through `set` or `get`:
// the one body of the plain and the direct-context functions.
template <typename Set>
void listener_gain_set(ALCcontext* context, const OpenALFunctions& al, ALfloat value, const Set& set)
{
    try {
        // `set` runs outside the lock, so our level may change between working out the product and
        // setting it; set_own_gain then sees gain_changes moved and goes round again. With an own
        // gain of 0.5 and ours at 0.8 it sets 0.4; if ours drops to 0.2 meanwhile, it sets 0.1 as
        // well and ends there.
        set_own_gain(context_gains(), context, value, al, set);
    } catch (...) {
    }
}

inline void listener_gain_read(ALCcontext* context, const OpenALFunctions& al, ALenum param,
                               ALfloat* value)
{
    // Position, velocity and the other listener values are not scaled, so OpenAL's answer stands.
    if (param != AL_GAIN)
        return;
    try {
        // Writes nothing for a null pointer or an unknown context, so what OpenAL put in `value`
        // remains.
        report_own_gain(context_gains(), context, value, al);
    } catch (...) {
    }
}

template <typename Side>
void wrapped_alListenerf(const void*, ALenum param, ALfloat value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alListenerf)
        return;
    // Negative, infinite and NaN gains go on unchanged, so OpenAL itself judges them, and the own
    // gain noted earlier is kept for the next change of our level.
    if (param != AL_GAIN || !valid_own_gain(value))
        return al.alListenerf(param, value);
    // The context is looked up only to find its record; the lambda's plain call reaches the same
    // one because it runs on this same thread.
    listener_gain_set(context_of_this_thread(al), al, value,
                      [&](ALfloat product) { al.alListenerf(AL_GAIN, product); });
}

template <typename Side>
void wrapped_alListenerfv(const void*, ALenum param, const ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alListenerfv)
        return;
    // The order of the tests matters: values[0] is read only for AL_GAIN and only when the pointer
    // isn't null.
    if (param != AL_GAIN || !values || !valid_own_gain(values[0]))
        return al.alListenerfv(param, values);
    // Passes the address of the lambda's own copy, as the program's array is const and must keep
    // the unscaled gain.
    listener_gain_set(context_of_this_thread(al), al, values[0],
                      [&](ALfloat product) { al.alListenerfv(AL_GAIN, &product); });
}

template <typename Side>
void wrapped_alGetListenerf(const void*, ALenum param, ALfloat* value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetListenerf)
        return;
    al.alGetListenerf(param, value);
    // Without this a program that reads its gain and sets it back would fade step by step: own 0.5
    // under ours at 0.5 is 0.25 in OpenAL, and setting that back would give 0.125.
    listener_gain_read(context_of_this_thread(al), al, param, value);
}

template <typename Side>
void wrapped_alGetListenerfv(const void*, ALenum param, ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetListenerfv)
        return;
    al.alGetListenerfv(param, values);
    // For AL_GAIN only the first float is replaced; vectors such as AL_POSITION are left as OpenAL
    // filled them.
    listener_gain_read(context_of_this_thread(al), al, param, values);
}

template <typename Side>
void wrapped_alListenerfDirect(const void*, ALCcontext* context, ALenum param, ALfloat value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alListenerfDirect)
        return;
    if (param != AL_GAIN || !valid_own_gain(value))
        return al.alListenerfDirect(context, param, value);
    // The record is looked up by the context passed, which need not be current on this thread, and
    // the product goes to that same context.
    listener_gain_set(context, al, value,
                      [&](ALfloat product) { al.alListenerfDirect(context, AL_GAIN, product); });
}

template <typename Side>
void wrapped_alListenerfvDirect(const void*, ALCcontext* context, ALenum param,
                                const ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alListenerfvDirect)
        return;
    if (param != AL_GAIN || !values || !valid_own_gain(values[0]))
        return al.alListenerfvDirect(context, param, values);
    // `set` may run more than once for one call, each time with a newly worked out product.
    listener_gain_set(context, al, values[0],
                      [&](ALfloat product) { al.alListenerfvDirect(context, AL_GAIN, &product); });
}

template <typename Side>
void wrapped_alGetListenerfDirect(const void*, ALCcontext* context, ALenum param, ALfloat* value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetListenerfDirect)
        return;
    al.alGetListenerfDirect(context, param, value);
    // Runs after OpenAL's own read, which would otherwise overwrite the program's gain with the
    // product.
    listener_gain_read(context, al, param, value);
}

template <typename Side>
void wrapped_alGetListenerfvDirect(const void*, ALCcontext* context, ALenum param, ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetListenerfvDirect)
        return;
    al.alGetListenerfvDirect(context, param, values);
    listener_gain_read(context, al, param, values);
}

// Effect slots: made, deleted, their gain set and read, for `context`.
template <typename IsSlot, typename Set>
void slots_made(ALCcontext* context, const OpenALFunctions& al, ALsizei count, const ALuint* slots,
                const IsSlot& is_slot, const Set& set)
{
    try {
        // Each name is checked with `is_slot` before it is recorded, because generating slots
        // returns no result and after a failure the array may hold anything. A name already
        // recorded for the context is reset to a gain of 1 instead of being added twice.
        take_new_slots(context_gains(), context, count, slots, al, is_slot, set);
    } catch (...) {
    }
}

inline void slots_deleted(ALCcontext* context, ALsizei count, const ALuint* slots)
{
    // Only the record is dropped here; the callers delete the slots in OpenAL afterwards.
    try {
        forget_slots(context_gains(), context, count, slots);
    } catch (...) {
    }
}

template <typename Set>
void slot_gain_set(ALCcontext* context, const OpenALFunctions& al, ALuint slot, ALfloat value,
                   const Set& set)
{
    try {
        // A slot's gain is switched, not scaled: own 0.8 stays 0.8 with ours at 0.3 and becomes 0
        // with ours at 0. The 0.8 is noted even while muted, and take_gain sets it again when our
        // level leaves 0.
        set_own_slot_gain(context_gains(), context, slot, value, al, set);
    } catch (...) {
    }
}

inline void slot_gain_read(ALCcontext* context, const OpenALFunctions& al, ALuint slot, ALenum param,
                           ALfloat* value)
{
    // Other slot parameters are never changed by us, so OpenAL's answer is already the program's.
    if (param != AL_EFFECTSLOT_GAIN)
        return;
    try {
        // While we mute, OpenAL holds 0 for the slot and the program still reads the gain it set.
        report_own_slot_gain(context_gains(), context, slot, value, al);
    } catch (...) {
    }
}

template <typename Side>
void wrapped_alGenAuxiliaryEffectSlots(const void*, ALsizei count, ALuint* slots)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGenAuxiliaryEffectSlots)
        return;
    al.alGenAuxiliaryEffectSlots(count, slots);
    // Both are needed to record a slot: one to check the names, the other to silence it. Without
    // them the slots stay unrecorded, and gains the program sets on them later go through as
    // given.
    if (!al.alIsAuxiliaryEffectSlot || !al.alAuxiliaryEffectSlotf)
        return;
    slots_made(
        context_of_this_thread(al), al, count, slots,
        [&](ALuint slot) { return al.alIsAuxiliaryEffectSlot(slot) == AL_TRUE; },
        [&](ALuint slot, ALfloat gain) { al.alAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, gain); });
}

template <typename Side>
void wrapped_alGenAuxiliaryEffectSlotsDirect(const void*, ALCcontext* context, ALsizei count,
                                             ALuint* slots)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGenAuxiliaryEffectSlotsDirect)
        return;
    al.alGenAuxiliaryEffectSlotsDirect(context, count, slots);
    // Checks the Direct pair, since the lambdas below call those. Later changes of our level reach
    // these slots through apply_to, which uses the plain alAuxiliaryEffectSlotf with the context
    // set on its thread.
    if (!al.alIsAuxiliaryEffectSlotDirect || !al.alAuxiliaryEffectSlotfDirect)
        return;
    slots_made(
        context, al, count, slots,
        [&](ALuint slot) { return al.alIsAuxiliaryEffectSlotDirect(context, slot) == AL_TRUE; },
        [&](ALuint slot, ALfloat gain) {
            al.alAuxiliaryEffectSlotfDirect(context, slot, AL_EFFECTSLOT_GAIN, gain);
        });
}

template <typename Side>
void wrapped_alDeleteAuxiliaryEffectSlots(const void*, ALsizei count, const ALuint* slots)
{
    const OpenALFunctions& al = Side::openal();
    // Forgotten first, as OpenAL may give a deleted name out again: a slot made on another thread
    // under the same name would otherwise lose its new record.
    slots_deleted(context_of_this_thread(al), count, slots);
    if (al.alDeleteAuxiliaryEffectSlots)
        al.alDeleteAuxiliaryEffectSlots(count, slots);
}

template <typename Side>
void wrapped_alDeleteAuxiliaryEffectSlotsDirect(const void*, ALCcontext* context, ALsizei count,
                                                const ALuint* slots)
{
    const OpenALFunctions& al = Side::openal();
    slots_deleted(context, count, slots);
    if (al.alDeleteAuxiliaryEffectSlotsDirect)
        al.alDeleteAuxiliaryEffectSlotsDirect(context, count, slots);
}

template <typename Side>
void wrapped_alAuxiliaryEffectSlotf(const void*, ALuint slot, ALenum param, ALfloat value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alAuxiliaryEffectSlotf)
        return;
    // The range ends at 1 here, while a listener gain of 2 is accepted. A value of 1.5 goes to
    // OpenAL as it is and isn't noted; NaN fails both comparisons and takes the same way.
    if (param != AL_EFFECTSLOT_GAIN || !valid_slot_gain(value))
        return al.alAuxiliaryEffectSlotf(slot, param, value);
    slot_gain_set(context_of_this_thread(al), al, slot, value,
                  [&](ALfloat gain) { al.alAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, gain); });
}

template <typename Side>
void wrapped_alAuxiliaryEffectSlotfv(const void*, ALuint slot, ALenum param, const ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alAuxiliaryEffectSlotfv)
        return;
    if (param != AL_EFFECTSLOT_GAIN || !values || !valid_slot_gain(values[0]))
        return al.alAuxiliaryEffectSlotfv(slot, param, values);
    slot_gain_set(context_of_this_thread(al), al, slot, values[0],
                  [&](ALfloat gain) { al.alAuxiliaryEffectSlotfv(slot, AL_EFFECTSLOT_GAIN, &gain); });
}

template <typename Side>
void wrapped_alAuxiliaryEffectSlotfDirect(const void*, ALCcontext* context, ALuint slot, ALenum param,
                                          ALfloat value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alAuxiliaryEffectSlotfDirect)
        return;
    if (param != AL_EFFECTSLOT_GAIN || !valid_slot_gain(value))
        return al.alAuxiliaryEffectSlotfDirect(context, slot, param, value);
    slot_gain_set(context, al, slot, value, [&](ALfloat gain) {
        al.alAuxiliaryEffectSlotfDirect(context, slot, AL_EFFECTSLOT_GAIN, gain);
    });
}

template <typename Side>
void wrapped_alAuxiliaryEffectSlotfvDirect(const void*, ALCcontext* context, ALuint slot,
                                           ALenum param, const ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alAuxiliaryEffectSlotfvDirect)
        return;
    // A null array is passed on for OpenAL to deal with, and is never read here.
    if (param != AL_EFFECTSLOT_GAIN || !values || !valid_slot_gain(values[0]))
        return al.alAuxiliaryEffectSlotfvDirect(context, slot, param, values);
    slot_gain_set(context, al, slot, values[0], [&](ALfloat gain) {
        al.alAuxiliaryEffectSlotfvDirect(context, slot, AL_EFFECTSLOT_GAIN, &gain);
    });
}

template <typename Side>
void wrapped_alGetAuxiliaryEffectSlotf(const void*, ALuint slot, ALenum param, ALfloat* value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetAuxiliaryEffectSlotf)
        return;
    al.alGetAuxiliaryEffectSlotf(slot, param, value);
    // Uses the record of this thread's context, because slot names are told apart only together
    // with their context.
    slot_gain_read(context_of_this_thread(al), al, slot, param, value);
}

template <typename Side>
void wrapped_alGetAuxiliaryEffectSlotfv(const void*, ALuint slot, ALenum param, ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetAuxiliaryEffectSlotfv)
        return;
    al.alGetAuxiliaryEffectSlotfv(slot, param, values);
    slot_gain_read(context_of_this_thread(al), al, slot, param, values);
}

template <typename Side>
void wrapped_alGetAuxiliaryEffectSlotfDirect(const void*, ALCcontext* context, ALuint slot,
                                             ALenum param, ALfloat* value)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetAuxiliaryEffectSlotfDirect)
        return;
    al.alGetAuxiliaryEffectSlotfDirect(context, slot, param, value);
    slot_gain_read(context, al, slot, param, value);
}

template <typename Side>
void wrapped_alGetAuxiliaryEffectSlotfvDirect(const void*, ALCcontext* context, ALuint slot,
                                              ALenum param, ALfloat* values)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetAuxiliaryEffectSlotfvDirect)
        return;
    al.alGetAuxiliaryEffectSlotfvDirect(context, slot, param, values);
    slot_gain_read(context, al, slot, param, values);
}

// A lookup through OpenAL itself: ours for a wrapped name, where OpenAL has
// the function, unless the side leaves the lookup alone.
template <typename Side>
void* answer_through_openal(const void* caller, const char* name, void* real)
{
    // A function OpenAL lacks stays null, so a program that tests for it by lookup isn't told it
    // exists. `left_alone` comes last and so always gets a name that isn't null.
    if (!real || !name || Side::left_alone(caller, name))
        return real;
    // Null for a name that isn't wrapped, which then gets OpenAL's own pointer.
    void* const own = Side::own(name);
    return own ? own : real;
}

template <typename Side>
void* wrapped_alcGetProcAddress(const void* caller, ALCdevice* device, const ALCchar* name)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alcGetProcAddress)
        return nullptr;
    // OpenAL is asked first, for the program's device, and its answer decides whether ours may be
    // given. `caller` is the return address taken in the exported function, by which the side can
    // tell whose lookup this is.
    return answer_through_openal<Side>(caller, name, al.alcGetProcAddress(device, name));
}

template <typename Side>
void* wrapped_alcGetProcAddress2(const void* caller, ALCdevice* device, const ALCchar* name)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alcGetProcAddress2)
        return nullptr;
    return answer_through_openal<Side>(caller, name, al.alcGetProcAddress2(device, name));
}

template <typename Side>
void* wrapped_alGetProcAddress(const void* caller, const ALchar* name)
{
    const OpenALFunctions& al = Side::openal();
    if (!al.alGetProcAddress)
        return nullptr;
    // This lookup takes no device, but the answer goes through the same choice, so a wrapped name
    // gets the side's function whichever lookup is used.
    return answer_through_openal<Side>(caller, name, al.alGetProcAddress(name));
}

}  // namespace tavro::front

// A side's own function for each row, `prefix`<name> (`attributes` before
// each), calling on the row's body with `Side`.
#define TAVRO_FRONT_DEFINE(kind, name, result, parameters, ...)                                     \
    extern "C" TAVRO_FRONT_ATTRIBUTES_##kind result AL_APIENTRY TAVRO_FRONT_NAME_##kind(name)       \
        parameters                                                                                 \
    {                                                                                              \
        return tavro::front::wrapped_##name<TAVRO_FRONT_SIDE>(__builtin_return_address(0),         \
                                                              __VA_ARGS__);                        \
    }
