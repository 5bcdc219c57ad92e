// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace tavro {

// The level stored in the settings file at `path`, 0 to 100, read by the
// same safe rules as the window's own start (a regular file only, at most
// MAX_SETTINGS_BYTES, never blocking); DEFAULT_VOLUME where there is none
// that reads. For the programs that play the sound, so that they start at
// the level the window shows.
double stored_level_in_file(const std::string& path);

// The level stored there, where there is a file that reads; nothing
// where there is none (no file, a folder, unreadable, not INI): for a
// program that follows the file and keeps the last level it read.
std::optional<double> stored_level_if_read(const std::string& path);

// The same for the user's own settings file; DEFAULT_VOLUME with no home.
double stored_level_of_user();

}  // namespace tavro
