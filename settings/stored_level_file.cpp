// SPDX-License-Identifier: MIT
#include "settings/stored_level_file.h"

#include "settings/ini_document.h"
#include "settings/settings_place.h"
#include "settings/settings_source.h"
#include "settings/stored_settings.h"

namespace tavro {

// Each function here builds on the one before; the first goes from bytes to INI document to level
// and stops at the first step that fails.
std::optional<double> stored_level_if_read(const std::string& path)
{
    const SettingsBytes found = read_settings_bytes(path);
    if (found.source != SettingsSource::regular)
        return std::nullopt;
    const auto document = parse_ini(found.bytes);
    if (!document)
        return std::nullopt;
    // A file that parses but holds no readable level gives DEFAULT_VOLUME, not nullopt.
    return stored_level(*document);
}

double stored_level_in_file(const std::string& path)
{
    return stored_level_if_read(path).value_or(DEFAULT_VOLUME);
}

double stored_level_of_user()
{
    const std::string folder = settings_folder();
    return folder.empty() ? DEFAULT_VOLUME : stored_level_in_file(settings_file_in(folder));
}

}  // namespace tavro
