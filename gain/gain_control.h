// SPDX-License-Identifier: MIT
#pragma once

#include "gain/real_openal.h"
#include "listener/context_gains.h"

// What the gain library knows of the program's contexts and of the level
// it is to apply: the rules of listener/context_gains.h, which the Windows
// proxy follows too, over the OpenAL the program has. The OpenAL in use
// (`openal()`) is looked up before the lock is taken: the look may take the
// loader's lock.
namespace tavro::gain {

using GainControl = ContextGains;

inline GainControl& control()
{
    return context_gains();
}

// With `lock` held: takes `gain` as ours and applies it to every context
// `al` made (saying so under the debug switch). Contexts of an OpenAL
// since unloaded are forgotten.
void take_gain(float gain, const RealOpenAL& al);

}  // namespace tavro::gain
