// SPDX-License-Identifier: MIT
#include "gain/gain_control.h"

#include "gain/switches.h"

namespace tavro::gain {

void take_gain(float gain, const RealOpenAL& al)
{
    if (tavro::take_gain(control(), gain, al) && debug_on())
        debug_line(applied_line(gain, control().contexts.size()));
}

}  // namespace tavro::gain
