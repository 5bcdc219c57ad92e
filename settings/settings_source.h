// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading the settings file's bytes by the rules that keep start-up safe:
// only a regular file is read (through a symbolic link is fine), never more
// than a small settings file can need, and never in a way that blocks.
namespace tavro {

// A settings file larger than this is taken for a damaged one.
inline constexpr std::size_t MAX_SETTINGS_BYTES = std::size_t{1} << 20;

// What tells one file at the path from another that took its place.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class SettingsSource {
    missing,     // nothing at the path, or a link to nothing
    regular,     // a regular file, read whole into `bytes`
    too_large,   // a regular file over MAX_SETTINGS_BYTES, not read
    unreadable,  // a regular file that can't be opened or read
    not_a_file,  // a folder, FIFO, device or socket: never opened
};

struct SettingsBytes {
    SettingsSource source = SettingsSource::missing;
    std::string bytes;
    FileStamp stamp;
};

SettingsBytes read_settings_bytes(const std::string& path);

}  // namespace tavro
