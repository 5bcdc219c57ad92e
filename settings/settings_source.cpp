// SPDX-License-Identifier: MIT
#include "settings/settings_source.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#ifndef O_CLOEXEC
// Where a system lacks a flag, zero adds nothing to the flags, so one open call serves every
// platform.
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifdef _WIN32
#include "settings/utf8_path.h"

#include <io.h>
// Text mode on Windows would turn CR LF into LF and end at a Ctrl-Z, so the bytes would not be the
// file's own.
#define O_BINARY_MODE O_BINARY
#else
#define O_BINARY_MODE 0
#endif

namespace tavro {
namespace {

// The system's calls on a UTF-8 path: wide ones on Windows.
#ifdef _WIN32
using FileInfo = struct _stat64;
int stat_path(const std::string& path, FileInfo* info)
{
    return ::_wstat64(wide_path(path).c_str(), info);
}
int stat_open(int fd, FileInfo* info)
{
    return ::_fstat64(fd, info);
}
int open_path(const std::string& path, int flags)
{
    return ::_wopen(wide_path(path).c_str(), flags);
}
#else
using FileInfo = struct stat;
int stat_path(const std::string& path, FileInfo* info)
{
    return ::stat(path.c_str(), info);
}
int stat_open(int fd, FileInfo* info)
{
    return ::fstat(fd, info);
}
int open_path(const std::string& path, int flags)
{
    return ::open(path.c_str(), flags);
}
#endif

FileStamp stamp_of(const FileInfo& info)
{
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
#if defined(__linux__)
    // Widened before multiplying, so that a 32-bit time can't overflow: 2 s and 5 ns give
    // 2000000005.
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        info.st_mtim.tv_nsec;
#elif defined(__APPLE__)
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtimespec.tv_sec) * 1000000000 +
                        info.st_mtimespec.tv_nsec;
#else
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtime) * 1000000000;
#endif
    return stamp;
}

bool is_regular(const FileInfo& info)
{
    // The type is a value within the S_IFMT bits, not a flag of its own: a socket's type shares a
    // bit with S_IFREG, so the masked value is compared whole.
    return (info.st_mode & S_IFMT) == S_IFREG;
}

}  // namespace

SettingsBytes read_settings_bytes(const std::string& path)
{
    SettingsBytes result;
    // Looked at before it is opened: opening a FIFO or a device may wait
    // for a peer or have effects of its own.
    FileInfo info {};
    if (stat_path(path, &info) != 0) {
        // ENOTDIR means that a parent in the path is a file, so nothing can be there. After any
        // other error something may be, and the stamp keeps its zeros.
        result.source = errno == ENOENT || errno == ENOTDIR ? SettingsSource::missing
                                                            : SettingsSource::unreadable;
        return result;
    }
    // Stamped before the checks, so that the early returns below carry a stamp too: take_settings
    // keeps it to know a damaged file again.
    result.stamp = stamp_of(info);
    if (!is_regular(info)) {
        result.source = SettingsSource::not_a_file;
        return result;
    }
    // Exactly 1048576 bytes still pass; 1048577 don't.
    if (static_cast<std::uint64_t>(info.st_size) > MAX_SETTINGS_BYTES) {
        result.source = SettingsSource::too_large;
        return result;
    }
    // Non-blocking, in case something else took the name since the look.
    const int fd = open_path(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_BINARY_MODE);
    if (fd < 0) {
        result.source = SettingsSource::unreadable;
        return result;
    }
    // Asked of the descriptor, not the path: this describes what was really opened, even if the
    // name has changed hands since.
    const bool stat_failed = stat_open(fd, &info) != 0;
    if (stat_failed || !is_regular(info)) {
        ::close(fd);
        result.source = stat_failed ? SettingsSource::unreadable : SettingsSource::not_a_file;
        return result;
    }
    // Stamped anew from the open file, so that stamp and bytes belong to the same one.
    result.stamp = stamp_of(info);
    // Read to the end, but never past one byte more than the limit: the file
    // may have grown since the look.
    char chunk[4096];
    bool failed = false;
    // With exactly the limit read, the loop goes round once more: a read of 0 then shows that the
    // file fits, and any further byte makes it too large.
    while (result.bytes.size() <= MAX_SETTINGS_BYTES) {
        const auto got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        result.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed)
        result.source = SettingsSource::unreadable;
    else if (result.bytes.size() > MAX_SETTINGS_BYTES)
        result.source = SettingsSource::too_large;
    else
        result.source = SettingsSource::regular;
    // A part of a file could still parse as INI and pass for the whole, so no bytes are handed out
    // unless all were read.
    if (result.source != SettingsSource::regular)
        result.bytes.clear();
    return result;
}

}  // namespace tavro
