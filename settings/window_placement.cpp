// SPDX-License-Identifier: MIT
#include "settings/window_placement.h"

#include <cstdint>

namespace tavro {

// Compares the window's rectangle with one screen after another until two overlap; with no screens
// the answer is false.
bool lies_on_a_screen(WindowPosition position, int width, int height,
                      const std::vector<ScreenArea>& screens)
{
    const std::int64_t left = position.x;
    const std::int64_t top = position.y;
    const std::int64_t right = left + width;
    const std::int64_t bottom = top + height;
    for (const ScreenArea& screen : screens) {
        const std::int64_t screen_right = std::int64_t{screen.x} + screen.width;
        const std::int64_t screen_bottom = std::int64_t{screen.y} + screen.height;
        // Strict, as right and bottom lie one past the last pixel: x = -280, width 280 misses a
        // screen starting at 0.
        if (left < screen_right && screen.x < right && top < screen_bottom && screen.y < bottom)
            return true;
    }
    return false;
}

}  // namespace tavro
