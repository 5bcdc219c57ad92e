// SPDX-License-Identifier: MIT
#include "settings/session_values.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Values are a number each: anything longer isn't ours.
constexpr std::size_t LONGEST = 63;

#ifndef _WIN32
// A folder, not a link, of this user's, that no one else may write in.
bool own_private_folder(const struct stat& info, bool owner_only)
{
    const mode_t others = owner_only ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH);
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & others) == 0;
}

// $XDG_RUNTIME_DIR/tavro-volume as found, made (0700) where `make` and it
// is missing, and set to 0700 where it is ours but more open. Only below a
// runtime folder that is absolute, a folder, ours and not writable by
// others; and only as a folder of ours, never through a link: another
// user could plant one in a runtime folder that others may write in.
SessionFolder find_folder(bool make)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime || !fs::path(runtime).is_absolute() || ::lstat(runtime, &info) != 0 ||
        !own_private_folder(info, false))
        return {};
    const std::string folder = (fs::path(runtime) / "tavro-volume").string();
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT || !make || ::mkdir(folder.c_str(), 0700) != 0 ||
            ::lstat(folder.c_str(), &info) != 0)
            return {};
    }
    const std::string refused =
        folder + " isn't a folder of yours alone: nothing is remembered for the session";
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {{}, refused};
    if (!own_private_folder(info, true)) {
        // Ours, but open to others: made owner-only, through the folder
        // itself, never a link that stands there since the look.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool closed = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                            info.st_uid == ::geteuid() && ::fchmod(fd, 0700) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!closed)
            return {{}, refused};
    }
    return {folder, {}};
}

// A value's file, read without following a link and never waiting.
std::optional<std::string> read_value_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text(LONGEST + 2, '\0');
    ssize_t size = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        size = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (size < 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(size));
    return text;
}
// A new file beside `path`, renamed over it: a link standing at `path` is
// replaced, never written through (the settings file's writer follows one
// on purpose; a value here never lives elsewhere).
bool write_value_file(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
#else
// Windows keeps no login session's folder for us.
SessionFolder find_folder(bool)
{
    return {};
}

std::optional<std::string> read_value_file(const std::string&)
{
    return std::nullopt;
}

bool write_value_file(const std::string&, const std::string&)
{
    return false;
}
#endif

}  // namespace

SessionFolder session_folder()
{
    return find_folder(false);
}

std::optional<std::string> read_session_value(const char* name)
{
    const SessionFolder folder = find_folder(false);
    if (folder.path.empty())
        return std::nullopt;
    auto text = read_value_file((fs::path(folder.path) / name).string());
    if (!text)
        return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    if (text->empty() || text->size() > LONGEST)
        return std::nullopt;
    return text;
}

bool write_session_value(const char* name, const std::string& text)
{
    const SessionFolder folder = find_folder(true);
    if (folder.path.empty())
        return false;
    return write_value_file((fs::path(folder.path) / name).string(), text + "\n");
}

}  // namespace tavro
