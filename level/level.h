// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The level's number rules, free of any window so they are tested alone.
namespace tavro {

// Dead margin, in pixels, at each end of the slider.
inline constexpr int SLIDER_INSET = 8;

// min(v, hi) then max(., lo), in that order: NaN gives hi, and the low end
// is lo itself, so a negative zero never comes out when lo is 0.0.
double clamp(double v, double lo, double hi);

// v in fixed-point notation with `decimals` digits after the point,
// correctly rounded from the exact double, exact halves to even.
std::string fixed_text(double v, int decimals);

// "38%" for 37.5: whole percent, halves to even, then "%".
std::string percent_label(double percent);

// The level, 0 to 100 with its fraction, under pointer position x on a
// slider `width` pixels wide.
double percent_from_x(int x, int width);

}  // namespace tavro
