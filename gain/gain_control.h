// SPDX-License-Identifier: MIT
#pragma once

#include "gain/real_openal.h"

#include <cstdint>
#include <mutex>
#include <vector>

// What the gain library knows of the program's contexts and of the level
// it is to apply, and the one place that applies it. Everything here is
// guarded by `lock`: whoever applies a gain holds it, so a context can't go
// while in use; the program's calls take it only to note a value or to
// apply ours, never across a call of the program's own into OpenAL. The
// OpenAL in use (`openal()`) is looked up before the lock is taken: the
// look may take the loader's lock.
namespace tavro::gain {

struct LiveContext {
    ALCcontext* context;
    float own_gain;             // the program's own AL_GAIN for it
    std::uint64_t generation;   // of the OpenAL that made it
};

struct GainControl {
    std::mutex lock;
    std::vector<LiveContext> contexts;
    float our_gain = 1.0f;
    bool our_gain_known = false;  // from the settings file or a datagram
    std::uint64_t gain_changes = 0;
    bool thread_started = false;
    bool closing = false;  // the program is ending: no context is touched
};

// Never destroyed: the library's thread may still run while the program's
// static objects go at exit.
GainControl& control();

// With `lock` held: sets the program's own gain times ours on `context`,
// from the calling thread, which keeps the context it had.
void apply_to(const LiveContext& live, const RealOpenAL& al);

// With `lock` held: takes `gain` as ours and applies it to every context
// `al` made. Contexts of an OpenAL since unloaded are forgotten.
void take_gain(float gain, const RealOpenAL& al);

// With `lock` held: forgets the contexts of an OpenAL unloaded since they
// were made (any other than `al`).
void forget_gone_contexts(const RealOpenAL& al);

// With `lock` held: the program's context, made by `al`; null for one we
// don't know.
LiveContext* find_live(ALCcontext* context, const RealOpenAL& al);

}  // namespace tavro::gain
