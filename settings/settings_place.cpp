// SPDX-License-Identifier: MIT
#include "settings/settings_place.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace tavro {
namespace {

// Builds the settings paths below the home folder and makes the folder on request. An empty home
// travels on as an empty settings folder, which callers must check before building a file path
// from it.
std::string home_folder()
{
#ifdef _WIN32
    const char* variables[] = {"HOME", "USERPROFILE"};
#else
    const char* variables[] = {"HOME"};
#endif
    for (const char* variable : variables) {
        const char* home = std::getenv(variable);
        if (home && *home)
            return home;
    }
#ifndef _WIN32
    // No HOME (a service, a cleared environment): the password database
    // knows. Taking "/" instead would mean trying to make /Library.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are tested. pw_dir points into
    // `buffer`; returning a string copies it in time.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
#endif
    return {};
}

}  // namespace

std::string settings_folder()
{
    const std::string home = home_folder();
    if (home.empty())
        return {};
    return home + "/Library/Application Support/" + APP_TITLE;
}

std::string settings_file_in(const std::string& folder)
{
    return folder + "/tavro_openal_volume.ini";
}

bool make_settings_folder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories also returns false for a folder already there, so the error code and this
    // look decide instead.
    return !error && std::filesystem::is_directory(folder, error);
}

}  // namespace tavro
