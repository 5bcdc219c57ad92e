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

// Where `file` leads, where it is a symbolic link (through a chain of
// them), whether or not that file exists yet: the window writes there.
// Empty where it is no link.
fs::path link_target(const fs::path& file)
{
    std::error_code error;
    fs::path target = file;
    for (int hops = 0; hops < 40 && fs::is_symlink(target, error); ++hops) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            return {};
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    if (target == file)
        return {};
    const fs::path resolved = fs::weakly_canonical(target, error);
    return error ? target.lexically_normal() : resolved;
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
    if (const fs::path target = link_target(file); !target.empty())
        folders.push_back(nearest_existing(target.parent_path()));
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
