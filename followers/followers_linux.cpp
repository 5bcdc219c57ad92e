// SPDX-License-Identifier: MIT
#include "followers/followers.h"

#include "link/follower_threads.h"
#include "link/listener_address.h"
#include "link/socket_owner.h"
#include "openal_wine/pe_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavro {

namespace {

// At most `limit` bytes of the file at `path`; empty where it can't be read.
std::string file_text(const std::string& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::string text;
    char chunk[8192];
    ssize_t got;
    while (text.size() < limit && (got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text.substr(0, limit);
}

std::string link_target(const std::string& path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    return names;
}

bool all_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string file_name(const std::string& path)
{
    const auto last = path.find_last_of("/\\");
    return last == std::string::npos ? path : path.substr(last + 1);
}

// `path` as it was before the file was replaced or removed while mapped
// or run (a package's upgrade): the kernel adds " (deleted)".
std::string before_deleted(std::string path)
{
    constexpr std::string_view DELETED = " (deleted)";
    if (path.size() > DELETED.size() &&
        path.compare(path.size() - DELETED.size(), DELETED.size(), DELETED) == 0)
        path.resize(path.size() - DELETED.size());
    return path;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

enum class Ours { none, library, library_uncontrolled, proxy_port, proxy_file, proxy_uncontrolled };

// Which of our threads the process runs, by the names they give
// themselves.
Ours our_thread(const std::string& process)
{
    for (const std::string& task : entries(process + "/task")) {
        std::string name = file_text(process + "/task/" + task + "/comm", 64);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (name == LIBRARY_THREAD)
            return Ours::library;
        if (name == LIBRARY_UNCONTROLLED_THREAD)
            return Ours::library_uncontrolled;
        if (name == PROXY_PORT_THREAD)
            return Ours::proxy_port;
        if (name == PROXY_FILE_THREAD)
            return Ours::proxy_file;
        if (name == PROXY_UNCONTROLLED_THREAD)
            return Ours::proxy_uncontrolled;
    }
    return Ours::none;
}

// The path, as the process sees it, of the first file it maps whose name
// `ours` accepts; empty where none.
template <typename Accept>
std::string mapped(const std::string& process, Accept ours)
{
    const std::string maps = file_text(process + "/maps", 16u << 20);
    for (std::size_t at = 0; at < maps.size();) {
        const auto end = std::min(maps.find('\n', at), maps.size());
        const auto path = maps.find('/', at);
        if (path < end) {
            const std::string file = before_deleted(maps.substr(path, end - path));
            if (ours(file_name(file)))
                return file;
        }
        at = end + 1;
    }
    return {};
}

// The word size of the ELF file or PE file at `path` in the process's own
// view of the files (its mount namespace: a game in a container); 0 where
// it can't be read.
int word_size(const std::string& process, const std::string& path, bool pe)
{
    const int fd = ::open((process + "/root" + path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int bits = 0;
    if (pe) {
        const auto machine = openal_wine::pe_machine(fd);
        bits = machine == openal_wine::Machine::x86_64 ? 64 : machine == openal_wine::Machine::i686 ? 32 : 0;
    } else {
        unsigned char ident[5] = {};
        if (::pread(fd, ident, sizeof ident, 0) == sizeof ident && std::memcmp(ident, "\177ELF", 4) == 0)
            bits = ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
    }
    ::close(fd);
    return bits;
}

std::vector<std::string> arguments(const std::string& process)
{
    const std::string line = file_text(process + "/cmdline", 1u << 16);
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
        const auto end = std::min(line.find('\0', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A Linux program's name: its executable's file name, whole; under
// qemu-user, the program qemu runs. A Windows game's: its .exe's, from the
// command line that Wine gives it.
std::string program_name(const std::string& process, bool windows)
{
    const std::vector<std::string> words = arguments(process);
    if (windows)
        return words.empty() ? std::string() : file_name(words.front());
    const std::string name = file_name(before_deleted(link_target(process + "/exe")));
    if (name.rfind("qemu-", 0) == 0) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!words[i].empty() && words[i][0] != '-')
                return file_name(words[i]);
        }
    }
    return name;
}

// Whether the process holds `socket` (an inode; 0 for none) among its
// descriptors.
bool holds(const std::string& process, unsigned long socket)
{
    if (socket == 0)
        return false;
    const std::string wanted = "socket:[" + std::to_string(socket) + "]";
    for (const std::string& fd : entries(process + "/fd")) {
        if (link_target(process + "/fd/" + fd) == wanted)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<Follower>> find_followers(const std::string& proc)
{
    struct stat own {};
    if (::stat((proc + "/self").c_str(), &own) != 0)
        return std::nullopt;
    const uid_t uid = ::getuid();
    // A game in another network than ours (a sandbox with a network of its
    // own) hears none of the window's datagrams: it holds a port of its own
    // network's, and isn't listed.
    const std::string network = link_target(proc + "/self/ns/net");
    // The listener's socket in this network, where one holds it: the one a
    // Linux game that follows holds.
    const SocketOwner holder = udp_socket_owner(LISTENER, {});
    const unsigned long port_socket = holder.found == OwnerFound::found ? holder.inode : 0;
    std::vector<Follower> found;
    for (const std::string& pid : entries(proc)) {
        const std::string process = proc + "/" + pid;
        struct stat about {};
        // Another user's programs are none of this user's business, and
        // what they name themselves is never shown.
        if (!all_digits(pid) || ::stat(process.c_str(), &about) != 0 || about.st_uid != uid)
            continue;
        const Ours ours = our_thread(process);
        if (ours == Ours::none || (!network.empty() && link_target(process + "/ns/net") != network))
            continue;
        const bool windows =
            ours == Ours::proxy_port || ours == Ours::proxy_file || ours == Ours::proxy_uncontrolled;
        // A thread of that name alone is no game of ours: the library or
        // the proxy must be there too.
        const std::string file = mapped(process, [&](const std::string& name) {
            return windows ? lower(name) == "openal32.dll" : name == "libtavro-openal-gain.so";
        });
        if (file.empty())
            continue;
        Follower follower;
        follower.pid = std::strtol(pid.c_str(), nullptr, 10);
        follower.windows = windows;
        follower.name = shown_name(program_name(process, windows));
        follower.bits = word_size(process, file, windows);
        if (follower.bits == 0)
            follower.bits = sizeof(void*) * 8;
        switch (ours) {
        case Ours::library_uncontrolled:
        case Ours::proxy_uncontrolled: follower.following = Following::not_controlled; break;
        case Ours::proxy_port: follower.following = Following::holding_port; break;
        case Ours::proxy_file: follower.following = Following::settings_file; break;
        default:
            follower.following = holds(process, port_socket) ? Following::holding_port
                                                             : Following::settings_file;
        }
        found.push_back(follower);
    }
    std::sort(found.begin(), found.end(),
              [](const Follower& a, const Follower& b) { return a.pid < b.pid; });
    return found;
}

}  // namespace tavro
