// SPDX-License-Identifier: MIT
#pragma once

#include "proxy/original_openal.h"

#include <cstdint>
#include <mutex>
#include <vector>

// What the proxy knows of the game's contexts and of the level it is to
// apply, guarded by `lock`; the one place that applies it. The game's own
// AL_GAIN is kept per context: the game sees only that, OpenAL hears it
// times ours.
namespace tavro::proxy {

struct GameContext {
    ALCcontext* context;
    float own_gain;
};

struct ProxyGain {
    std::mutex lock;
    std::vector<GameContext> contexts;
    float our_gain = 1.0f;
    bool our_gain_known = false;  // from the settings file or a datagram
    std::uint64_t gain_changes = 0;
    bool thread_started = false;
};

// Never destroyed: the proxy's thread may still run while the game's
// static objects go at exit.
ProxyGain& gain_state();

// With `lock` held: sets the game's own gain times ours on the context,
// from the calling thread, which keeps the context it had.
void apply_to(const GameContext& game, const OriginalOpenAL& al);

// With `lock` held: takes `gain` as ours and applies it to every context.
void take_gain(float gain, const OriginalOpenAL& al);

// With `lock` held: the game's context; null for one we don't know.
GameContext* find_context(ALCcontext* context);

}  // namespace tavro::proxy
