// SPDX-License-Identifier: MIT
#pragma once

#include "settings/stored_settings.h"

#include <vector>

namespace tavro {

// A screen's area on the desktop, in pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether a window of this size put at `position` would show at least one
// pixel on some screen. Any position in int range is safe: the sums are
// taken in 64 bits.
bool lies_on_a_screen(WindowPosition position, int width, int height,
                      const std::vector<ScreenArea>& screens);

}  // namespace tavro
