// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where the settings live: the same place below the home folder on every
// platform, the per-user settings folder of macOS. Empty when there is no
// home folder to be found, and then nothing is stored.
QString settings_folder();
QString settings_file_path();
