// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini_document.h"

#include <optional>
#include <string_view>

// What the settings file means: the level and the window's position, read
// from and written into the INI document.
namespace tavro {

// The level used when none is stored or the stored one can't be read.
inline constexpr double DEFAULT_VOLUME = 100.0;

inline constexpr char WINDOW_SECTION[] = "Window";
inline constexpr char VOLUME_SECTION[] = "Volume";

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

// A real number as the file may hold it: decimal or exponent notation, an
// optional sign, "nan", "inf" and "infinity" in any case.
std::optional<double> parse_real(std::string_view text);

// A whole number in decimal, with an optional sign, that fits an int.
std::optional<int> parse_integer(std::string_view text);

// The stored level clamped to 0..100, or the default when there is none
// that reads as a number.
double stored_level(const IniDocument& document);

// The stored position when both x and y read as whole numbers.
std::optional<WindowPosition> stored_position(const IniDocument& document);

// Puts the level (one decimal) and, when known, the position into the
// document; "Window" and "Volume" are added in that order where missing.
void store_settings(IniDocument& document, std::optional<WindowPosition> position, double level);

}  // namespace tavro
