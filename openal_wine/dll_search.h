// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Where a game keeps OpenAL32.dll below its top folder (Binaries/Win64,
// bin/x64, System …), for a player who names the folder Steam shows.
namespace tavro::openal_wine {

inline constexpr int SEARCH_DEPTH = 4;
// More below one top folder is more likely a wrong folder (a whole Steam
// library): install and uninstall list them and change nothing.
inline constexpr std::size_t MOST_BELOW = 4;

// Whether `folder` itself holds OpenAL32.dll, the game's own kept beside
// the proxy, or a leftover of ours (any case), as a file, not a folder.
bool holds_dll(const std::filesystem::path& folder);

struct FoldersBelow {
    std::vector<std::filesystem::path> found;
    // Folders on the way that can't be read, each with why: a game below
    // one of them may go unfound.
    std::vector<std::pair<std::filesystem::path, std::string>> unreadable;
};

// The folders below `top` (not `top` itself), at most SEARCH_DEPTH levels
// down, that hold one: never into a Wine prefix's drive_c/windows (in any
// case), never through a link. In the order found, each level before the
// next.
FoldersBelow dll_folders_below(const std::filesystem::path& top);

}  // namespace tavro::openal_wine
