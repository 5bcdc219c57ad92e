// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// What the program keeps for the login session only, beside the settings
// file, whose form stays as it is: small values, one file each, in
// $XDG_RUNTIME_DIR/tavro-volume (gone at logout), a folder of this user's
// alone (0700); its files are read without following links. The window and a
// shortcut's run without a window share them: the level before the last
// mute, the notification to replace. With no such folder, nothing is kept.
namespace tavro {

inline constexpr char LEVEL_BEFORE_MUTE[] = "level-before-mute";
inline constexpr char NOTIFICATION_ID[] = "notification-id";

// The session's folder: `path` empty where nothing is kept (no runtime
// folder, or one that is relative, a link, another user's or writable by
// others); `refusal` says why, in one line, where the folder there isn't
// a folder of this user's alone (a link, a file, another user's), which a
// run says once.
struct SessionFolder {
    std::string path;
    std::string refusal;
};
SessionFolder session_folder();

// A value, or none where it was never written or can't be read.
std::optional<std::string> read_session_value(const char* name);

// Written whole or not at all (a new file renamed over the old); false
// where it couldn't be.
bool write_session_value(const char* name, const std::string& text);

}  // namespace tavro
