// SPDX-License-Identifier: MIT
#include "openal_wine/dll_search.h"

#include "openal_wine/dll_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

namespace tavro::openal_wine {
namespace {

bool names_a_dll(std::string_view name)
{
    for (const char* ours : {DLL_NAME, KEPT_NAME}) {
        if (same_name(name, ours))
            return true;
    }
    return is_leftover_name(std::string(name));
}

// The entries of `folder`: whether it holds a DLL, and its subfolders (no
// links), read with one readdir pass; d_type spares a stat per entry.
bool read_folder(const std::filesystem::path& folder, std::vector<std::string>* subfolders)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    bool holds = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (names_a_dll(name))
            holds = true;
        if (!subfolders)
            continue;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat file;
            is_folder = ::lstat((folder / entry->d_name).c_str(), &file) == 0 && S_ISDIR(file.st_mode);
        }
        if (is_folder)
            subfolders->emplace_back(name);
    }
    ::closedir(listing);
    return holds;
}

}  // namespace

bool holds_dll(const std::filesystem::path& folder)
{
    return read_folder(folder, nullptr);
}

std::vector<std::filesystem::path> dll_folders_below(const std::filesystem::path& top)
{
    std::vector<std::filesystem::path> found;
    std::vector<std::filesystem::path> level{top};
    for (int depth = 0; depth <= SEARCH_DEPTH && !level.empty(); ++depth) {
        std::vector<std::filesystem::path> next;
        for (const auto& folder : level) {
            std::vector<std::string> subfolders;
            const bool holds = read_folder(folder, depth < SEARCH_DEPTH ? &subfolders : nullptr);
            if (holds && depth > 0)
                found.push_back(folder);
            std::sort(subfolders.begin(), subfolders.end());
            // A Wine prefix's own Windows: its system DLLs are --prefix's.
            const bool drive_c = same_name(folder.filename().string(), "drive_c");
            for (const std::string& name : subfolders) {
                if (!(drive_c && same_name(name, "windows")))
                    next.push_back(folder / name);
            }
        }
        level = std::move(next);
    }
    return found;
}

}  // namespace tavro::openal_wine
