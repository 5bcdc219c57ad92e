// SPDX-License-Identifier: MIT
#pragma once

#include "openal_wine/pe_machine.h"

#include <cstdint>
#include <filesystem>
#include <string>

// One name in a game's folder, as tavro-openal-wine sees it before it
// touches anything: what kind of file it is (a link is looked at, never
// written through), and of a DLL its machine and whether it is the proxy.
// Reads are bounded: a FIFO is never opened to wait on, and a huge file
// costs no more than a small one.
namespace tavro::openal_wine {

enum class FileKind {
    missing,
    regular,
    link,           // a symbolic link to a regular file
    dangling_link,  // a symbolic link to nothing
    folder,         // a folder, or a link to one
    fifo,
    socket,
    device,
    unreadable,     // an error of the file system: `error` says which
};

struct DllFile {
    std::filesystem::path path;
    FileKind kind = FileKind::missing;
    Machine machine = Machine::not_pe;
    std::string proxy_version;  // where it is the proxy
    std::uintmax_t size = 0;
    std::string link_target;    // where a link: what it says
    std::string error;
};

DllFile inspect(const std::filesystem::path& path);

// Whether it is a DLL (or a link to one) as the folder may hold it.
inline bool is_file(const DllFile& file)
{
    return file.kind == FileKind::regular || file.kind == FileKind::link;
}

// "a FIFO", "a folder", …: for the lines said of a file that is no DLL.
const char* kind_name(FileKind kind);

// Whether two files hold the same bytes, read in pieces; false on any
// error, and for files over 64 MiB, which no game's DLL is.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavro::openal_wine
