// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// A file-change notice for the settings file (Linux inotify): a descriptor
// that becomes readable when the file may have been saved, so that a
// thread can sleep on it with its other descriptors, with no timer.
namespace tavro::gain {

class SettingsWatch {
public:
    // Watches the folder of `file` and, where `file` is a symbolic link,
    // the folder of the file it leads to; where a folder doesn't exist
    // (yet, or any more), the nearest folder above it that does.
    explicit SettingsWatch(std::string file);
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;

    // -1 where the system gives no notices: then nothing is followed.
    int descriptor() const { return fd; }
    // Reads the notices waiting and watches again (a folder may have
    // appeared, gone, moved, or the link changed); true when the settings
    // file may have changed and is worth reading.
    bool take_notices();
    // The descriptor is no longer ours (the program closed it): it is
    // dropped, never read or closed again.
    void forget() { fd = -1; }
    // The folders watched now, for the debug line.
    const std::vector<std::string>& folders() const { return watched; }

private:
    void watch_again();

    std::string file;
    int fd = -1;
    std::vector<int> watches;
    std::vector<std::string> watched;
};

}  // namespace tavro::gain
