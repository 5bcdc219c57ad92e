// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where the settings live: the same place below the home folder on every
// platform, the per-user settings folder of macOS. Empty when there is no
// home folder to be found, and then nothing is stored.
QString settings_folder();
// The settings file in a folder that settings_folder() gave.
QString settings_file_in(const QString& folder);
