// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A file-change notice for the settings file (Linux inotify): a descriptor
// that becomes readable when the file may have been saved, so that a
// thread can sleep on it with its other descriptors, with no timer.
namespace tavro::gain {

class SettingsWatch {
public:
    // Watches the folder of `file`; where it doesn't exist yet, the
    // nearest folder above it that does, until it appears.
    explicit SettingsWatch(std::string file);
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;

    // -1 where the system gives no notices: then nothing is followed.
    int descriptor() const { return fd; }
    // Reads the notices waiting and watches again; true when the settings
    // file may have changed and is worth reading.
    bool take_notices();

private:
    void watch_nearest();

    std::string file;
    int fd = -1;
    int watch = -1;
    bool watching_folder = false;
};

}  // namespace tavro::gain
