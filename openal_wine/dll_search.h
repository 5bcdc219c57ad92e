// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where a game keeps OpenAL32.dll below its top folder (Binaries/Win64,
// bin/x64, System …), for a player who names the folder Steam shows.
namespace tavro::openal_wine {

inline constexpr int SEARCH_DEPTH = 4;

// Whether `folder` itself holds OpenAL32.dll, the game's own kept beside
// the proxy, or a leftover of ours (any case).
bool holds_dll(const std::filesystem::path& folder);

// The folders below `top` (not `top` itself), at most SEARCH_DEPTH levels
// down, that hold one: never into a Wine prefix's drive_c/windows, never
// through a link. In the order found, each level before the next.
std::vector<std::filesystem::path> dll_folders_below(const std::filesystem::path& top);

}  // namespace tavro::openal_wine
