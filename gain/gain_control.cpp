// SPDX-License-Identifier: MIT
#include "gain/gain_control.h"

#include "gain/switches.h"
#include "link/gain_datagram.h"

#include <algorithm>
#include <string>

namespace tavro::gain {

GainControl& control()
{
    static GainControl* const state = new GainControl;
    return *state;
}

void apply_to(const LiveContext& live, const RealOpenAL& al)
{
    // A context from another generation belongs to an OpenAL since unloaded, so its pointer must
    // not reach this one.
    if (live.generation != al.generation || !al.controllable())
        return;
    ALCcontext* before = al.get_thread_context();
    // When the switch is refused there is nothing to put back, and setting the gain anyway would
    // land on whichever context the thread has.
    if (!al.set_thread_context(live.context))
        return;
    // The product goes to OpenAL while own_gain stays as it was, so repeated calls don't compound:
    // 0.5 of the program's own times our 0.4 gives 0.2 each time.
    al.listener_f(AL_GAIN, live.own_gain * control().our_gain);
    al.set_thread_context(before);
}

void take_gain(float gain, const RealOpenAL& al)
{
    GainControl& state = control();
    // Set before the early return: a first gain equal to the default 1.0 must still keep
    // take_new_context from loading the stored level over it.
    state.our_gain_known = true;
    if (state.closing || gain == state.our_gain)
        return;
    state.our_gain = gain;
    // set_own_gain compares this count across its unlocked OpenAL call, and sets its product again
    // if it moved.
    ++state.gain_changes;
    forget_gone_contexts(al);
    for (const LiveContext& live : state.contexts)
        apply_to(live, al);
    if (debug_on()) {
        debug_line("level " + gain_datagram(gain) + " applied to " +
                   std::to_string(state.contexts.size()) + " context(s)");
    }
}

void forget_gone_contexts(const RealOpenAL& al)
{
    std::erase_if(control().contexts,
                  [&](const LiveContext& live) { return live.generation != al.generation; });
}

LiveContext* find_live(ALCcontext* context, const RealOpenAL& al)
{
    auto& contexts = control().contexts;
    const auto found = std::find_if(contexts.begin(), contexts.end(), [&](const LiveContext& c) {
        return c.context == context && c.generation == al.generation;
    });
    // Points into the vector, so it holds only until contexts next grows or shrinks.
    return found == contexts.end() ? nullptr : &*found;
}

}  // namespace tavro::gain
