// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Where the settings live: the same place below the home folder on every
// platform, the per-user settings folder of macOS.
namespace tavro {

// The name of the settings folder, which is also the window's title.
inline constexpr char APP_TITLE[] = "Tavro Volume";

// home/Library/Application Support/Tavro Volume, from HOME, or from the
// password database when HOME is unset or empty. Empty when there is no
// home folder to be found, and then nothing is stored. UTF-8, as every
// path here.
std::string settings_folder();

// The same below a home folder given (the Linux home as Wine shows it).
std::string settings_folder_in(const std::string& home);

// The settings file in a folder that settings_folder() gave.
std::string settings_file_in(const std::string& folder);

// Makes the folder with every missing parent; false when it can't be made.
bool make_settings_folder(const std::string& folder);

}  // namespace tavro
