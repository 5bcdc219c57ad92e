// SPDX-License-Identifier: MIT
#include "settings/settings_place.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "settings/utf8_path.h"
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace tavro {
namespace {

std::string home_folder()
{
#ifdef _WIN32
    // HOME wins over USERPROFILE when both are set, and a variable that is set but empty counts as
    // unset. The wide form is read because the result has to be UTF-8.
    for (const wchar_t* variable : {L"HOME", L"USERPROFILE"}) {
        const wchar_t* home = ::_wgetenv(variable);
        if (home && *home)
            return utf8_text(home);
    }
#else
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // No HOME (a service, a cleared environment): the password database
    // knows. Taking "/" instead would mean trying to make /Library.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a return of 0 with `found` left null, so both are checked. The
    // strings of the entry lie in `buffer`; the return copies the folder out before that is freed.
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
    // An empty home must stay empty: joined on, it would give "/Library/Application Support/..."
    // at the root.
    return home.empty() ? std::string() : settings_folder_in(home);
}

std::string settings_folder_in(const std::string& home)
{
    return home + "/Library/Application Support/" + APP_TITLE;
}

std::string settings_file_in(const std::string& folder)
{
    return folder + "/tavro_openal_volume.ini";
}

bool make_settings_folder(const std::string& folder)
{
#ifdef _WIN32
    const std::filesystem::path path(wide_path(folder));
#else
    const std::filesystem::path path(folder);
#endif
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories returns false for a folder that already exists, so its result says
    // nothing of failure; the error code and a look at the path decide.
    return !error && std::filesystem::is_directory(path, error);
}

}  // namespace tavro
