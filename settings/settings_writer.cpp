// SPDX-License-Identifier: MIT
#include "settings/settings_writer.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace tavro {
namespace {

// The file a chain of symbolic links ends at, found or not; empty for a
// loop. Relative links count from the folder the link is in.
std::string final_target(std::string path)
{
#ifndef _WIN32
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(info.st_size) + 256, '\0');
        const auto length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return {};
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            const auto slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     target;
        }
        path = std::move(target);
    }
    return {};
#else
    return path;
#endif
}

enum class Found { nothing, regular, other };

Found what_is_at(const std::string& path, mode_t* mode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? Found::nothing : Found::other;
    *mode = info.st_mode;
    return (info.st_mode & S_IFMT) == S_IFREG ? Found::regular : Found::other;
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), static_cast<unsigned>(text.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // A short write is a full disk or a size limit: the file is not whole.
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool replace(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Renames without ever replacing what holds the new name.
bool rename_to_free_name(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return ::MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A hard link fails where the name is taken, whatever is there.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
#endif
}

bool name_taken(const std::string& path)
{
    struct stat info {};
#ifdef _WIN32
    return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
#else
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
#endif
}

}  // namespace

WriteResult write_settings_file(const std::string& path, std::string_view text)
{
    const std::string target = final_target(path);
    if (target.empty())
        return WriteResult::not_a_file;
    mode_t mode = 0;
    const Found found = what_is_at(target, &mode);
    if (found == Found::other)
        return WriteResult::not_a_file;

    // A name of our own beside the file; the umask applies to a new one.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_BINARY, 0666);
        if (fd < 0 && errno != EEXIST)
            return WriteResult::failed;
    }
    if (fd < 0)
        return WriteResult::failed;
    bool whole = write_all(fd, text);
#ifndef _WIN32
    if (whole && found == Found::regular)
        ::fchmod(fd, mode & 07777);
    whole = whole && ::fsync(fd) == 0;
#endif
    whole = ::close(fd) == 0 && whole;

    // Looked at again just before the rename: something that took the
    // file's place meanwhile is not ours to replace either.
    if (whole && what_is_at(target, &mode) == Found::other) {
        ::unlink(temporary.c_str());
        return WriteResult::not_a_file;
    }
    if (!whole || !replace(temporary, target)) {
        ::unlink(temporary.c_str());
        return WriteResult::failed;
    }
    return WriteResult::written;
}

bool move_to_backup(const std::string& path)
{
    for (int n = 0; n < 1000; ++n) {
        std::string name = path;
        name.append(".bak");
        if (n > 0)
            name.append(".").append(std::to_string(n));
        if (name_taken(name))
            continue;
        if (rename_to_free_name(path, name))
            return true;
        if (!name_taken(name))
            return false;
    }
    return false;
}

}  // namespace tavro
