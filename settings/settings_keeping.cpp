// SPDX-License-Identifier: MIT
#include "settings/settings_keeping.h"

#include "settings/settings_place.h"
#include "settings/settings_writer.h"

namespace tavro {
namespace {

// Only the very file that failed to read goes aside. One that has taken
// its place since (another program wrote it) is read as at start.
bool set_damaged_file_aside(const std::string& path, IniDocument& config, SettingsKept& kept)
{
    for (int look = 0; look < 3 && kept.damaged_file && kept.storing; ++look) {
        const SettingsBytes found = read_settings_bytes(path);
        if (found.source == SettingsSource::missing) {
            kept.damaged_file.reset();
        } else if (found.source != SettingsSource::not_a_file && found.stamp == *kept.damaged_file) {
            if (!move_to_backup(path))
                return false;
            kept.damaged_file.reset();
        } else {
            take_settings(found, config, kept);
        }
    }
    return kept.storing && !kept.damaged_file;
}

}  // namespace

double load_settings(IniDocument& config, SettingsKept& kept)
{
    const std::string folder = settings_folder();
    if (folder.empty()) {
        kept.storing = false;
        return DEFAULT_VOLUME;
    }
    // A folder that can't be made only means that nothing will be stored.
    make_settings_folder(folder);
    take_settings(read_settings_bytes(settings_file_in(folder)), config, kept);
    return stored_level(config);
}

void take_settings(const SettingsBytes& found, IniDocument& config, SettingsKept& kept)
{
    kept.damaged_file.reset();
    switch (found.source) {
    case SettingsSource::missing:
        return;
    case SettingsSource::not_a_file:
        // Somebody else's: never opened, moved or replaced.
        kept.storing = false;
        return;
    case SettingsSource::regular:
        if (auto parsed = parse_ini(found.bytes)) {
            config = std::move(*parsed);
            return;
        }
        break;
    case SettingsSource::too_large:
    case SettingsSource::unreadable:
        break;
    }
    // Damaged: set aside, bytes intact, before the first save replaces it.
    kept.damaged_file = found.stamp;
}

void save_settings(IniDocument& config, SettingsKept& kept,
                   std::optional<WindowPosition> position, double level)
{
    if (!kept.storing)
        return;
    const std::string folder = settings_folder();
    if (folder.empty() || !make_settings_folder(folder))
        return;
    const std::string path = settings_file_in(folder);
    if (kept.damaged_file && !set_damaged_file_aside(path, config, kept))
        return;
    store_settings(config, position, level);
    // Whatever isn't a settings file (a FIFO, a device, a socket, a folder,
    // or a link to one) is left alone; this save is skipped, the next one
    // looks again.
    write_settings_file(path, write_ini(config));
}

}  // namespace tavro
