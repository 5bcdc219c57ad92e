// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini_document.h"
#include "settings/settings_source.h"
#include "settings/stored_settings.h"

#include <optional>
#include <string>

// Keeping the settings file across a run: read once at start, written at
// each save, by rules that never lose the user's file. A file that can't be
// read is set aside whole (as a backup) before the first save replaces it;
// something that isn't a file at the settings path (a FIFO, a device, a
// socket, a folder, or a link to one) is never opened, moved or replaced.
namespace tavro {

// What a run knows of its settings file besides the document itself.
struct SettingsKept {
    // The file that couldn't be read, until it is set aside.
    std::optional<FileStamp> damaged_file;
    // False when there is no home folder, or when something other than a
    // file sits at the settings path: then nothing is stored in this run.
    bool storing = true;
};

// At start: makes the settings folder and reads the file into `config`.
// The level to start at: the stored one, or the default.
double load_settings(IniDocument& config, SettingsKept& kept);

// Takes what was found at the settings path, as at start.
void take_settings(const SettingsBytes& found, IniDocument& config, SettingsKept& kept);

// One save: the level and, when known, the window's position, into
// `config` and the file, after the damaged file (if any) is set aside. A
// save that can't be made is skipped; the next one tries again.
void save_settings(IniDocument& config, SettingsKept& kept,
                   std::optional<WindowPosition> position, double level);

}  // namespace tavro
