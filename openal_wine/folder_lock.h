// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

// One tavro-openal-wine at a time in a folder: a lock on the folder itself
// (flock on its own descriptor, so that no lock file appears in a game's
// folder), held across the look at it and the renames. A second run waits
// for the first, 10 s at most. Any program that can read the folder can
// hold such a lock, not only a run of ours.
namespace tavro::openal_wine {

class FolderLock {
public:
    // `exclusive` for a command that changes the folder; a look shares it.
    FolderLock(const std::filesystem::path& folder, bool exclusive);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0 && held_; }
    // Where not held: whether another holds the folder's lock still, past
    // the wait; else why it couldn't be had, in a few words.
    bool busy() const { return busy_; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    bool held_ = false;
    bool busy_ = false;
    std::string error_;
};

}  // namespace tavro::openal_wine
