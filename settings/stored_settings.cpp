// SPDX-License-Identifier: MIT
#include "settings/stored_settings.h"

#include "app/constants.h"
#include "app/level.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>

namespace tavro {
namespace {

std::string_view without_plus(std::string_view text)
{
    // from_chars takes a minus but no plus; a plus before another sign is
    // no number at all.
    if (!text.empty() && text.front() == '+' && text.substr(1, 1) != "-")
        text.remove_prefix(1);
    return text;
}

}  // namespace

std::optional<double> parse_real(std::string_view text)
{
    text = without_plus(text);
    double result = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // A number too large or too small for a double is still a number:
        // strtod gives the infinity or zero it rounds to. The "C" locale
        // keeps the decimal point a full stop whatever the user's locale.
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string copy(text);
        return ::strtod_l(copy.c_str(), nullptr, c_locale);
    }
    if (error != std::errc())
        return std::nullopt;
    return result;
}

std::optional<int> parse_integer(std::string_view text)
{
    text = without_plus(text);
    int result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return result;
}

double stored_level(const IniDocument& document)
{
    const std::string* text = ini_value(document, VOLUME_SECTION, "value");
    const std::optional<double> level = text ? parse_real(*text) : std::nullopt;
    return clamp(level.value_or(DEFAULT_VOLUME), 0.0, 100.0);
}

std::optional<WindowPosition> stored_position(const IniDocument& document)
{
    const std::string* x_text = ini_value(document, WINDOW_SECTION, "x");
    const std::string* y_text = ini_value(document, WINDOW_SECTION, "y");
    if (!x_text || !y_text)
        return std::nullopt;
    const auto x = parse_integer(*x_text);
    const auto y = parse_integer(*y_text);
    if (!x || !y)
        return std::nullopt;
    return WindowPosition{*x, *y};
}

void store_settings(IniDocument& document, std::optional<WindowPosition> position, double level)
{
    ini_add_section(document, WINDOW_SECTION);
    ini_add_section(document, VOLUME_SECTION);
    if (position) {
        ini_set(document, WINDOW_SECTION, "x", std::to_string(position->x));
        ini_set(document, WINDOW_SECTION, "y", std::to_string(position->y));
    }
    ini_set(document, VOLUME_SECTION, "value", fixed_text(level, 1));
}

}  // namespace tavro
