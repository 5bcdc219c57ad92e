// SPDX-License-Identifier: MIT
#include "proxy/proxy_gain.h"

#include <algorithm>

namespace tavro::proxy {

ProxyGain& gain_state()
{
    static ProxyGain* const state = new ProxyGain;
    return *state;
}

void apply_to(const GameContext& game, const OriginalOpenAL& al)
{
    if (!al.controllable())
        return;
    // May be null, when the thread has no context of its own; putting null back returns it to the
    // process-wide one.
    ALCcontext* before = al.get_thread_context();
    if (!al.set_thread_context(game.context))
        return;
    al.listener_f(AL_GAIN, game.own_gain * gain_state().our_gain);
    al.set_thread_context(before);
}

void take_gain(float gain, const OriginalOpenAL& al)
{
    ProxyGain& state = gain_state();
    // Set even when the gain is unchanged, so that take_new_context won't replace a received level
    // with the stored one.
    state.our_gain_known = true;
    if (gain == state.our_gain)
        return;
    state.our_gain = gain;
    // Tells set_own_gain, which calls OpenAL outside the lock, that its product is out of date and
    // must be computed again.
    ++state.gain_changes;
    for (const GameContext& game : state.contexts)
        apply_to(game, al);
}

GameContext* find_context(ALCcontext* context)
{
    // The pointer returned goes into this vector, so it holds only until a context is added or
    // removed.
    auto& contexts = gain_state().contexts;
    const auto found = std::find_if(contexts.begin(), contexts.end(),
                                    [&](const GameContext& game) { return game.context == context; });
    return found == contexts.end() ? nullptr : &*found;
}

}  // namespace tavro::proxy
