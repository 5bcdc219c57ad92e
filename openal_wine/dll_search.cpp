// SPDX-License-Identifier: MIT
#include "openal_wine/dll_search.h"

#include "openal_wine/dll_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
// links), read with one readdir pass; d_type spares a stat per entry. A
// folder under a DLL's name is a folder to search, not a DLL. False, with
// `error` set, where the folder can't be read.
bool read_folder(const std::filesystem::path& folder, std::vector<std::string>* subfolders,
                 bool& holds, std::string& error)
{
    holds = false;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        error = std::strerror(errno);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat file;
            is_folder = ::lstat((folder / entry->d_name).c_str(), &file) == 0 && S_ISDIR(file.st_mode);
        }
        if (!is_folder && names_a_dll(name))
            holds = true;
        if (is_folder && subfolders)
            subfolders->emplace_back(name);
    }
    ::closedir(listing);
    return true;
}

}  // namespace

bool holds_dll(const std::filesystem::path& folder)
{
    bool holds = false;
    std::string error;
    return read_folder(folder, nullptr, holds, error) && holds;
}

FoldersBelow dll_folders_below(const std::filesystem::path& top)
{
    FoldersBelow below;
    std::vector<std::filesystem::path> level{top};
    for (int depth = 0; depth <= SEARCH_DEPTH && !level.empty(); ++depth) {
        std::vector<std::filesystem::path> next;
        for (const auto& folder : level) {
            std::vector<std::string> subfolders;
            bool holds = false;
            std::string error;
            if (!read_folder(folder, depth < SEARCH_DEPTH ? &subfolders : nullptr, holds, error)) {
                below.unreadable.emplace_back(folder, error);
                continue;
            }
            if (holds && depth > 0)
                below.found.push_back(folder);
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
    return below;
}

}  // namespace tavro::openal_wine
