// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

// One tavro-openal-wine at a time in a folder: a lock on the folder itself
// (flock on its own descriptor, so that no lock file appears in a game's
// folder), held across the look at it and the renames. A second run waits
// for the first, a few seconds at most.
namespace tavro::openal_wine {

class FolderLock {
public:
    // `exclusive` for a command that changes the folder; a look shares it.
    FolderLock(const std::filesystem::path& folder, bool exclusive);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0 && held_; }
    // Where not held: why, in a few words.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    bool held_ = false;
    std::string error_;
};

}  // namespace tavro::openal_wine
