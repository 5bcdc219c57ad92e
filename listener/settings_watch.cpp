// SPDX-License-Identifier: MIT
#include "listener/settings_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace tavro::gain {

SettingsWatch::SettingsWatch(std::string settings_file)
    : file(std::move(settings_file)), fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd >= 0 && !file.empty())
        watch_nearest();
}

SettingsWatch::~SettingsWatch()
{
    if (fd >= 0)
        ::close(fd);
}

// The window saves by writing a new file beside the old one and renaming
// it over (a move into the folder); a save through a link, or by hand,
// writes in place.
void SettingsWatch::watch_nearest()
{
    if (watch >= 0)
        ::inotify_rm_watch(fd, watch);
    watch = -1;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    watching_folder = true;
    while (!folder.empty()) {
        watch = ::inotify_add_watch(fd, folder.c_str(),
                                    IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_ONLYDIR);
        if (watch >= 0 || folder == folder.parent_path())
            return;
        folder = folder.parent_path();
        watching_folder = false;
    }
}

bool SettingsWatch::take_notices()
{
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (::read(fd, buffer, sizeof buffer) > 0)
        any = true;
    if (!watching_folder)
        watch_nearest();  // a folder on the way may have appeared
    return any;
}

}  // namespace tavro::gain
