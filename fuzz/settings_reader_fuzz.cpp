// SPDX-License-Identifier: MIT
// Arbitrary bytes into the settings reader. A document that parses is
// written, read back and must be equal; the level and position read from it
// must stay in range; nothing may crash, hang or leak.
#include "settings/ini_document.h"
#include "settings/stored_settings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

// One decimal: within half a step of what was stored, and the nearest
// double to that decimal may lie a few units in the last place beyond.
constexpr double LEVEL_TOLERANCE = 0.05 + 128 * std::numeric_limits<double>::epsilon();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = tavro::parse_ini(text);
    if (!document)
        return 0;

    const std::string written = tavro::write_ini(*document);
    const auto reread = tavro::parse_ini(written);
    if (!reread || !(*reread == *document) || tavro::write_ini(*reread) != written)
        std::abort();

    const double level = tavro::stored_level(*document);
    if (!(level >= 0.0 && level <= 100.0) || std::signbit(level))
        std::abort();
    tavro::stored_position(*document);

    // A save into the document must read back with the same meaning.
    tavro::store_settings(*document, tavro::WindowPosition{-12, 34}, level);
    const auto saved = tavro::parse_ini(tavro::write_ini(*document));
    if (!saved || tavro::stored_position(*saved) != tavro::WindowPosition{-12, 34} ||
        std::fabs(tavro::stored_level(*saved) - level) > LEVEL_TOLERANCE)
        std::abort();
    return 0;
}
