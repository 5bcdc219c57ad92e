// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// Writing the settings file without ever leaving it half written and
// without ever replacing something that isn't a settings file. Plain
// system calls only, so the last save on the way out of the program
// depends on nothing that may be gone by then.
namespace tavro {

enum class WriteResult {
    written,
    not_a_file,  // a folder, FIFO, socket or device is there: left untouched
    failed,      // a full disk, a size limit, no right to write: old file whole
};

// Writes `text` to a new file beside the settings file and renames it over
// the old one, so a failed write leaves the old one whole. A symbolic link
// is written through to the file it names (its permissions are kept);
// nothing there means a new file.
WriteResult write_settings_file(const std::string& path, std::string_view text);

// Moves the file at `path` to the first free name of .bak, .bak.1, .bak.2
// and so on. An earlier backup, or whatever else holds one of those names
// (a link included), is never replaced or written through.
bool move_to_backup(const std::string& path);

}  // namespace tavro
