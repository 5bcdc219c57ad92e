// SPDX-License-Identifier: MIT
#include "listener/gain_control.h"

#include <algorithm>

namespace tavro::gain {

// Holds the one shared gain state and multiplies its gain into the live OpenAL contexts. Nothing
// here locks: the gain thread holds control().lock around take_gain.
GainControl& control()
{
    // Never deleted, so a thread still running during exit can use it.
    static GainControl* const state = new GainControl;
    return *state;
}

void apply_to(const LiveContext& live)
{
    const RealOpenAL& al = openal();
    // Remembered so that the calling thread gets its own context back afterwards.
    ALCcontext* before = al.get_thread_context();
    if (!al.set_thread_context(live.context))
        return;
    al.listener_f(AL_GAIN, live.own_gain * control().our_gain);
    al.set_thread_context(before);
}

void apply_to_all()
{
    for (const LiveContext& live : control().contexts)
        apply_to(live);
}

void take_gain(float gain)
{
    GainControl& state = control();
    // Set before the early return, so a first gain equal to our_gain still counts as known.
    state.our_gain_known = true;
    if (state.closing || gain == state.our_gain)
        return;
    state.our_gain = gain;
    ++state.gain_changes;
    apply_to_all();
}

LiveContext* find_live(ALCcontext* context)
{
    auto& contexts = control().contexts;
    const auto found = std::find_if(contexts.begin(), contexts.end(),
                                    [&](const LiveContext& c) { return c.context == context; });
    return found == contexts.end() ? nullptr : &*found;
}

}  // namespace tavro::gain
