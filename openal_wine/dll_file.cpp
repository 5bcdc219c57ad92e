// SPDX-License-Identifier: MIT
#include "openal_wine/dll_file.h"

#include "openal_wine/dll_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace tavro::openal_wine {
namespace {

// The proxies are a few MB; a file past this can't be one, and isn't read.
constexpr std::uintmax_t LARGEST_PROXY = 16u << 20;
// A DLL a game ships is a few MB too: a file past this is never read to
// be compared, so that a pair costs at most twice this under the lock.
constexpr off_t LARGEST_COMPARED = off_t{64} << 20;

// Closes its descriptor on every way out of a scope, early returns included. Don't copy one: both
// copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The whole file where it is small enough to be the proxy; empty otherwise.
std::string small_file(int fd, std::uintmax_t size)
{
    if (size > LARGEST_PROXY)
        return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop resumes at `done` until the buffer is
    // full.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(done));
        // Zero means the file shrank after its size was taken. A partial read is dropped whole, so
        // the caller finds no version in it.
        if (got <= 0)
            return {};
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::string version_in(std::string_view bytes)
{
    // The version is what follows the mark up to the next NUL, or up to the end of the bytes: the
    // mark, then "1.2" and a NUL, gives "1.2". A NUL right after the mark gives an empty string,
    // the same answer as no mark.
    const auto at = bytes.find(PROXY_MARK);
    if (at == std::string_view::npos)
        return {};
    const auto from = at + std::strlen(PROXY_MARK);
    const auto end = bytes.find('\0', from);
    return std::string(bytes.substr(from, end == std::string_view::npos ? bytes.npos : end - from));
}

// Expects a mode from stat or fstat, which follow links: a link's own mode would fall through to
// `device`.
FileKind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::folder;
    if (S_ISFIFO(mode))
        return FileKind::fifo;
    if (S_ISSOCK(mode))
        return FileKind::socket;
    return FileKind::device;
}

}  // namespace

DllFile inspect(const std::filesystem::path& path)
{
    DllFile file;
    file.path = path;
    struct stat own;
    if (::lstat(path.c_str(), &own) != 0) {
        // Absence isn't an error: `kind` stays as DllFile starts out and `error` stays unset.
        if (errno != ENOENT) {
            file.kind = FileKind::unreadable;
            file.error = std::strerror(errno);
        }
        return file;
    }
    struct stat target = own;
    if (S_ISLNK(own.st_mode)) {
        // Some file systems report a link's size as 0, hence the spare 256 bytes. readlink adds no
        // NUL, so the text is cut by `length`.
        std::vector<char> text(static_cast<std::size_t>(own.st_size) + 256);
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length >= 0)
            file.link_target.assign(text.data(), static_cast<std::size_t>(length));
        // A link whose target is gone, or that loops back on itself, counts as dangling; other
        // failures, such as a denied folder, as unreadable.
        if (::stat(path.c_str(), &target) != 0) {
            file.kind = errno == ENOENT || errno == ELOOP ? FileKind::dangling_link
                                                          : FileKind::unreadable;
            file.error = std::strerror(errno);
            return file;
        }
    }
    file.kind = kind_of(target.st_mode);
    if (file.kind != FileKind::regular)
        return file;
    // Never blocks: should it have become a FIFO meanwhile, the open
    // returns at once and fstat tells.
    Descriptor open{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat opened;
    if (open.fd < 0 || ::fstat(open.fd, &opened) != 0) {
        file.kind = FileKind::unreadable;
        file.error = std::strerror(errno);
        return file;
    }
    if (!S_ISREG(opened.st_mode)) {
        file.kind = kind_of(opened.st_mode);
        return file;
    }
    // Set only now, since the checks above need the target's kind: a link to a folder has already
    // returned as `folder`.
    if (S_ISLNK(own.st_mode))
        file.kind = FileKind::link;
    // Size, machine and version all come from the one open descriptor, so they describe the same
    // file even if the name is replaced meanwhile.
    file.size = static_cast<std::uintmax_t>(opened.st_size);
    file.machine = pe_machine(open.fd);
    file.proxy_version = version_in(small_file(open.fd, file.size));
    return file;
}

const char* kind_name(FileKind kind)
{
    switch (kind) {
    case FileKind::missing: return "missing";
    case FileKind::regular: return "a file";
    case FileKind::link: return "a link to a file";
    case FileKind::dangling_link: return "a link to nothing";
    case FileKind::folder: return "a folder (or a link to one), not a DLL";
    case FileKind::fifo: return "a FIFO, not a DLL";
    case FileKind::socket: return "a socket, not a DLL";
    case FileKind::device: return "a device, not a DLL";
    case FileKind::unreadable: return "unreadable";
    }
    return "";
}

// False also means "couldn't tell": a file that can't be opened or read, or isn't regular. install
// then puts its copy in place instead of reporting it as already there.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b)
{
    Descriptor first{::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    Descriptor second{::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat one;
    struct stat other;
    if (first.fd < 0 || second.fd < 0 || ::fstat(first.fd, &one) != 0 ||
        ::fstat(second.fd, &other) != 0 || !S_ISREG(one.st_mode) || !S_ISREG(other.st_mode) ||
        one.st_size != other.st_size)
        return false;
    // Two names of one file, by hard link or symlink, need no reading; tested before the size
    // limit, so it holds for large files too.
    if (one.st_dev == other.st_dev && one.st_ino == other.st_ino)
        return true;
    if (one.st_size > LARGEST_COMPARED)
        return false;
    std::vector<char> x(1 << 16);
    std::vector<char> y(1 << 16);
    // Reads in steps of up to 64 KiB: 100000 bytes take 65536, then 34464. Two empty files skip
    // the loop and are equal.
    for (off_t at = 0; at < one.st_size;) {
        const ssize_t got = ::pread(first.fd, x.data(), x.size(), at);
        // The second file must yield exactly as many bytes as the first did; a short read there
        // counts as a difference.
        if (got <= 0 || ::pread(second.fd, y.data(), static_cast<std::size_t>(got), at) != got ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

}  // namespace tavro::openal_wine
