// SPDX-License-Identifier: MIT
#include "level/level.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tavro {

// Turns pointer positions into a level and numbers into text. Formatting goes through
// std::to_chars, so the locale never changes the decimal point.
double clamp(double v, double lo, double hi)
{
    const double m = v < hi ? v : hi;
    return m > lo ? m : lo;
}

std::string fixed_text(double v, int decimals)
{
    // Room for the largest finite double written in full, with its decimals.
    std::array<char, 320 + 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer.data(), result.ptr);
}

std::string percent_label(double percent)
{
    return fixed_text(percent, 0) + "%";
}

double percent_from_x(int x, int width)
{
    const int w = std::max(1, width);
    // The floor of 1 avoids dividing by zero when the two insets fill the width. With width 216,
    // usable is 200, so x = 58 gives 50 / 200, or 25.0.
    const int usable = std::max(1, w - 2 * SLIDER_INSET);
    const double position = (static_cast<double>(x) - SLIDER_INSET) / usable;
    return clamp(position, 0.0, 1.0) * 100.0;
}

}  // namespace tavro
