// SPDX-License-Identifier: MIT
#include "settings/stored_settings.h"

#include "level/level.h"

#include <algorithm>
#include <charconv>
#include <limits>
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

// The double that a decimal number too large or too small for one rounds
// to: an infinity or a zero, with its sign. from_chars tells only that it is
// out of range; where the first significant digit stands says which. Done
// by hand because the C library's strtod follows the user's locale (a
// decimal comma) and its locale-free forms differ between platforms.
double out_of_range_value(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto exponent_at = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = text.substr(exponent_at + 1);
        const bool exponent_negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (const char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);  // saturates
        if (exponent_negative)
            exponent = -exponent;
    }
    // The power of ten of the first significant digit.
    const auto point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    long long first_digit = 0;
    const auto first_whole = whole.find_first_not_of('0');
    if (first_whole != std::string_view::npos) {
        first_digit = static_cast<long long>(whole.size() - first_whole) - 1;
    } else if (point != std::string_view::npos) {
        const std::string_view fraction = mantissa.substr(point + 1);
        first_digit = -static_cast<long long>(fraction.find_first_not_of('0')) - 1;
    }
    const double magnitude =
        first_digit + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<double> parse_real(std::string_view text)
{
    text = without_plus(text);
    double result = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return out_of_range_value(text);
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
