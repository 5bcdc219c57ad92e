// SPDX-License-Identifier: MIT
#include "gain/settings_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace tavro::gain {

namespace {

namespace fs = std::filesystem;

// The window saves by writing a new file beside the old one and renaming
// it over (a move into the folder); a save by hand writes in place; a
// folder on the way appears by a create or a move. A watched folder that
// is removed or moved away is noticed itself.
constexpr std::uint32_t NOTICES = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_ONLYDIR;

fs::path nearest_existing(fs::path folder)
{
    std::error_code error;
    while (!folder.empty() && !fs::is_directory(folder, error) && folder != folder.parent_path())
        folder = folder.parent_path();
    return folder;
}

}  // namespace

SettingsWatch::SettingsWatch(std::string settings_file)
    : file(std::move(settings_file)), fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd >= 0 && !file.empty())
        watch_again();
}

SettingsWatch::~SettingsWatch()
{
    if (fd >= 0)
        ::close(fd);
}

void SettingsWatch::watch_again()
{
    std::vector<fs::path> folders{nearest_existing(fs::path(file).parent_path())};
    std::error_code error;
    if (fs::is_symlink(file, error)) {
        // Where the link leads, resolved now: the window writes there.
        const fs::path target = fs::weakly_canonical(file, error);
        if (!error)
            folders.push_back(nearest_existing(target.parent_path()));
    }
    std::vector<int> now;
    watched.clear();
    for (const fs::path& folder : folders) {
        const int watch = folder.empty() ? -1 : ::inotify_add_watch(fd, folder.c_str(), NOTICES);
        if (watch >= 0) {
            now.push_back(watch);
            watched.push_back(folder.string());
        }
    }
    for (const int old : watches) {
        if (std::find(now.begin(), now.end(), old) == now.end())
            ::inotify_rm_watch(fd, old);
    }
    watches = std::move(now);
}

bool SettingsWatch::take_notices()
{
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        watch_again();
    return any;
}

}  // namespace tavro::gain
