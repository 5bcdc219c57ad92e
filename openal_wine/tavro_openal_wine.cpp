// SPDX-License-Identifier: MIT
// tavro-openal-wine: puts the proxy OpenAL32.dll in front of a Windows
// game's own (run under Wine or Proton), takes it out again, and says
// what is in place.
//
//   tavro-openal-wine install|uninstall|status FOLDER
//   tavro-openal-wine install|uninstall|status --prefix WINEPREFIX
//
// FOLDER is the game's folder, where its OpenAL32.dll is, or its top folder
// (the one Steam shows), below which each OpenAL32.dll is found; with
// --prefix, the prefix's system32 (64-bit) and syswow64 (32-bit) folders.
// The game's own DLL is kept beside the proxy as OpenAL32_original.dll.
// One run at a time in a folder: a second waits for the first. The proxies
// are found relative to this program, as tavro-openal-run finds its
// library: PREFIX/lib/tavro-volume/wine/{x86_64,i686}/OpenAL32.dll for
// PREFIX/bin/tavro-openal-wine, or wine/… beside it.
#include "openal_wine/dll_folder.h"
#include "openal_wine/dll_search.h"
#include "openal_wine/folder_lock.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavro::openal_wine;

fs::path own_folder()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

fs::path proxy_for(Machine machine)
{
    const char* const subfolder = machine == Machine::x86_64 ? "x86_64" : "i686";
    const fs::path here = own_folder();
    for (const fs::path& place : {here.parent_path() / "lib/tavro-volume/wine", here / "wine"}) {
        const fs::path proxy = place / subfolder / "OpenAL32.dll";
        std::error_code error;
        if (fs::is_regular_file(proxy, error))
            return proxy;
    }
    return here.parent_path() / "lib/tavro-volume/wine" / subfolder / "OpenAL32.dll";
}

constexpr char USAGE[] = "usage: tavro-openal-wine install|uninstall|status FOLDER\n"
                        "       tavro-openal-wine install|uninstall|status --prefix WINEPREFIX\n"
                        "       tavro-openal-wine --help | --version\n";

int usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

int say(const Outcome& outcome)
{
    std::fprintf(outcome.status == 0 ? stdout : stderr, "%s%s\n",
                 outcome.status == 0 ? "" : "tavro-openal-wine: ", outcome.line.c_str());
    return outcome.status;
}

// The command on one folder, with the folder locked for it.
Outcome run(const std::string& command, const fs::path& folder)
{
    const FolderLock lock(folder, command != "status");
    if (lock.busy())
        return {1, folder.string() +
                       ": another program holds a lock on the folder (a run of tavro-openal-wine, "
                       "or any other program; fuser -v " + folder.string() + " shows which)"};
    if (!lock.held())
        return {1, "can't read " + folder.string() + ": " + lock.error()};
    if (command == "install")
        return install(folder, proxy_for);
    return command == "uninstall" ? uninstall(folder) : tavro::openal_wine::status(folder);
}

// The folders a game's folder stands for: itself where it holds the DLL,
// else each folder below it that does; itself again where none does, to
// say so. A folder below that can't be read is named, and fails the run:
// a game in it would keep its own level without a word.
std::vector<fs::path> game_folders(const fs::path& top, int& status)
{
    if (holds_dll(top))
        return {top};
    FoldersBelow below = dll_folders_below(top);
    for (const auto& [folder, error] : below.unreadable) {
        std::fprintf(stderr, "tavro-openal-wine: can't read %s: %s\n", folder.c_str(), error.c_str());
        status = 1;
    }
    if (below.found.empty() && below.unreadable.empty())
        below.found.push_back(top);
    return below.found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        std::fputs("Puts the proxy OpenAL32.dll in front of a Windows game's own, takes it out "
                   "again,\nor says what is in place.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavro-openal-wine %s\n", TAVRO_VERSION);
        return 0;
    }
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command != "install" && command != "uninstall" && command != "status")
        return usage();
    std::vector<fs::path> folders;
    std::error_code error;
    int status = 0;
    if (std::strcmp(argv[2], "--prefix") == 0) {
        if (argc != 4)
            return usage();
        const fs::path windows = fs::path(argv[3]) / "drive_c/windows";
        for (const char* system : {"system32", "syswow64"}) {
            if (fs::is_directory(windows / system, error))
                folders.push_back(windows / system);
        }
        if (folders.empty()) {
            std::fprintf(stderr, "tavro-openal-wine: no Wine prefix at %s\n", argv[3]);
            return 1;
        }
        // Only the system folders that have an OpenAL DLL: a prefix
        // often has one in either.
        if (command != "status") {
            std::vector<fs::path> with_dll;
            for (const fs::path& folder : folders) {
                if (holds_dll(folder))
                    with_dll.push_back(folder);
            }
            if (with_dll.empty()) {
                std::fprintf(stderr, "tavro-openal-wine: no OpenAL32.dll in %s's system32 or syswow64\n",
                             argv[3]);
                return 1;
            }
            folders = with_dll;
        }
    } else {
        if (argc != 3)
            return usage();
        if (!fs::is_directory(argv[2], error)) {
            std::fprintf(stderr, "tavro-openal-wine: no folder %s\n", argv[2]);
            return 1;
        }
        folders = game_folders(argv[2], status);
        // A change to more than a few at once is more likely a wrong folder.
        if (folders.size() > MOST_BELOW && command != "status") {
            for (const fs::path& folder : folders)
                std::printf("%s\n", (folder / DLL_NAME).c_str());
            std::fprintf(stderr,
                         "tavro-openal-wine: %zu OpenAL32.dll below %s, more than %zu: name the "
                         "folder of each one to %s\n",
                         folders.size(), argv[2], MOST_BELOW, command.c_str());
            return 1;
        }
    }
    for (const fs::path& folder : folders)
        status = std::max(status, say(run(command, folder)));
    return status;
}
