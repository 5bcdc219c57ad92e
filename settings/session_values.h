// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// What the program keeps for the login session only, beside the settings
// file, whose form stays as it is: small values, one file each, in
// $XDG_RUNTIME_DIR/tavro-volume (gone at logout). The window and a
// shortcut's run without a window share them: the level before the last
// mute, the notification to replace. With no such folder, nothing is kept.
namespace tavro {

inline constexpr char LEVEL_BEFORE_MUTE[] = "level-before-mute";
inline constexpr char NOTIFICATION_ID[] = "notification-id";

// The folder, or empty where the session has none.
std::string session_folder();

// A value, or none where it was never written or can't be read.
std::optional<std::string> read_session_value(const char* name);

// Written whole or not at all (a new file renamed over the old); false
// where it couldn't be.
bool write_session_value(const char* name, const std::string& text);

}  // namespace tavro
