// SPDX-License-Identifier: MIT
// install and uninstall: each change a rename (or an exchange) that the
// file system makes whole or not at all, in an order that leaves a working
// OpenAL32.dll at every step; a step that fails undoes the ones before it.
#include "openal_wine/dll_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::openal_wine {
namespace {

namespace fs = std::filesystem;
using Kind = FolderState::Kind;

std::string why()
{
    return std::strerror(errno);
}

bool sync_path(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A whole copy of `from` at the new name `to`, on disk before it is used.
bool place_copy(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (!fs::copy_file(from, to, fs::copy_options::none, error) || !sync_path(to)) {
        const int copy_error = error ? error.value() : errno;
        ::unlink(to.c_str());
        errno = copy_error;
        return false;
    }
    return true;
}

// The game's DLL under a second, new name: the link itself where it is a
// link, a hard link where the file system has them, a copy otherwise.
bool place_second_name(const DllFile& game, const fs::path& to)
{
    if (game.kind == FileKind::link)
        return ::symlink(game.link_target.c_str(), to.c_str()) == 0;
    return ::link(game.path.c_str(), to.c_str()) == 0 || place_copy(game.path, to);
}

bool rename_over(const fs::path& from, const fs::path& to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

// A name of this run's own for a file on its way in.
fs::path temporary(const fs::path& folder, const char* base)
{
    std::string name = base;
    name += '-';
    name += std::to_string(::getpid());
    return folder / name;
}

bool refused_as_it_is(Kind kind)
{
    switch (kind) {
    case Kind::original:
    case Kind::ours:
    case Kind::updated_over_us:
    case Kind::stray_proxy:
        return false;
    default:
        return true;
    }
}

}  // namespace

Outcome install(const fs::path& folder, const ProxyFor& proxy_for)
{
    const FolderState state = look_at(folder);
    if (state.kind == Kind::none)
        return {1, "no OpenAL32.dll in " + folder.string()};
    if (refused_as_it_is(state.kind))
        return {1, describe(folder, state)};
    // The machine of the game's own DLL: where ours is in place, the kept one.
    const DllFile& game = state.kind == Kind::ours ? state.kept : state.dll;
    if (game.machine != Machine::x86_64 && game.machine != Machine::i686)
        return {1, game.path.string() + " is " + machine_name(game.machine) + ": no proxy for it"};
    const fs::path proxy = proxy_for(game.machine);
    std::error_code error;
    if (proxy.empty() || !fs::is_regular_file(proxy, error))
        return {1, std::string("no ") + machine_name(game.machine) + " proxy OpenAL32.dll installed" +
                       (proxy.empty() ? std::string() : " at " + proxy.string())};
    if (state.kind == Kind::ours && same_bytes(state.dll.path, proxy)) {
        tidy(state);
        return {0, describe(folder, look_at(folder)) + ": already in place"};
    }

    const fs::path new_proxy = temporary(folder, NEW_PROXY_NAME);
    const fs::path new_kept = temporary(folder, NEW_KEPT_NAME);
    if (!place_copy(proxy, new_proxy))
        return {1, "can't write in " + folder.string() + ": " + why()};
    // The game's own under the kept name first, then ours over
    // OpenAL32.dll: at every step OpenAL32.dll is a whole DLL that works.
    // A copy of ours under the kept name is exchanged with the game's, so
    // that a failure after can put it back as it was.
    const bool keep = state.kind == Kind::original || state.kind == Kind::stray_proxy;
    const unsigned how = state.kind == Kind::stray_proxy ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (keep && (!place_second_name(state.dll, new_kept) || !rename_over(new_kept, state.kept.path, how))) {
        const std::string reason = why();
        ::unlink(new_kept.c_str());
        ::unlink(new_proxy.c_str());
        return {1, "can't keep the game's own DLL in " + folder.string() + ": " + reason};
    }
    if (!rename_over(new_proxy, state.dll.path, 0)) {
        const std::string reason = why();
        if (state.kind == Kind::stray_proxy)
            rename_over(new_kept, state.kept.path, RENAME_EXCHANGE);
        else if (keep)
            ::unlink(state.kept.path.c_str());
        ::unlink(new_kept.c_str());
        ::unlink(new_proxy.c_str());
        return {1, "can't put the proxy in place in " + folder.string() + ": " + reason};
    }
    // The copy of ours that stood under the kept name.
    if (state.kind == Kind::stray_proxy)
        ::unlink(new_kept.c_str());
    tidy(look_at(folder));
    sync_path(folder);
    const FolderState now = look_at(folder);
    return {now.kind == Kind::ours ? 0 : 1, describe(folder, now)};
}

Outcome uninstall(const fs::path& folder)
{
    const FolderState state = look_at(folder);
    switch (state.kind) {
    case Kind::none:
    case Kind::original:
        break;
    case Kind::kept_not_ours:
        if (state.dll.kind == FileKind::missing || !state.dll.proxy_version.empty())
            return {1, describe(folder, state)};
        break;
    case Kind::ours:
    case Kind::only_kept:
    case Kind::stray_proxy:
        break;
    default:
        return {1, describe(folder, state)};
    }
    bool done = true;
    const char* what = ", put back";
    switch (state.kind) {
    case Kind::ours:
        // The game's own back under the name the folder had, in one rename.
        done = rename_over(state.kept.path, state.dll.path, 0);
        break;
    case Kind::only_kept:
        done = rename_over(state.kept.path, state.dll.path, RENAME_NOREPLACE);
        break;
    case Kind::stray_proxy:
        done = ::unlink(state.kept.path.c_str()) == 0;
        what = ", the copy of ours taken out";
        break;
    default:
        tidy(state);
        return {0, describe(folder, look_at(folder)) + ": nothing of ours to take out"};
    }
    if (!done)
        return {1, "can't put the game's own DLL back in " + folder.string() + ": " + why()};
    tidy(look_at(folder));
    sync_path(folder);
    const FolderState now = look_at(folder);
    return {now.kind == Kind::original ? 0 : 1, describe(folder, now) + what};
}

}  // namespace tavro::openal_wine
