// SPDX-License-Identifier: MIT
#include "openal_wine/dll_folder.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavro::openal_wine {
namespace {

namespace fs = std::filesystem;
using Kind = FolderState::Kind;

// The version string alone tells the proxy from a game's DLL. The machine isn't checked here, so
// callers compare it where it matters.
bool is_proxy(const DllFile& file)
{
    return is_file(file) && !file.proxy_version.empty();
}

// Only the two machines named here count: a PE file for another machine, such as ARM64, fails just
// as a file without a PE header does.
bool is_windows_dll(const DllFile& file)
{
    return is_file(file) && (file.machine == Machine::x86_64 || file.machine == Machine::i686);
}

// A link that leads to the DLL's other name in the same folder: moving
// either name would leave a link to itself.
bool leads_within(const fs::path& folder, const DllFile& file)
{
    if (file.kind != FileKind::link)
        return false;
    std::error_code error;
    const fs::path target = fs::canonical(file.path, error);
    // canonical() has followed every link by now, so the folder must be made canonical too, or one
    // reached through a link would never match. A target that can't be resolved counts as leading
    // elsewhere.
    if (error || target.parent_path() != fs::canonical(folder, error))
        return false;
    const std::string name = target.filename().string();
    return same_name(name, DLL_NAME) || same_name(name, KEPT_NAME);
}

// Sorts the folder by the pair of files. The checks run from what can't be judged at all to the
// finer differences, so each later line may rely on the earlier ones: past the loop both names are
// missing, regular files or links to regular files.
Kind kind_of(const fs::path& folder, const FolderState& state)
{
    const DllFile& dll = state.dll;
    const DllFile& kept = state.kept;
    for (const DllFile* file : {&dll, &kept}) {
        if (file->kind == FileKind::unreadable)
            return Kind::unreadable;
        if (file->kind != FileKind::missing && !is_file(*file))
            return Kind::odd_file;
    }
    if (leads_within(folder, dll) || leads_within(folder, kept))
        return Kind::link_within;
    if (dll.kind == FileKind::missing) {
        if (kept.kind == FileKind::missing)
            return Kind::none;
        if (is_proxy(kept))
            return Kind::proxy_alone;
        return is_windows_dll(kept) ? Kind::only_kept : Kind::kept_not_ours;
    }
    if (is_proxy(dll)) {
        if (kept.kind == FileKind::missing || is_proxy(kept))
            return Kind::proxy_alone;
        // The proxy and the kept DLL must be for one machine: a 64-bit proxy beside a 32-bit kept
        // DLL is kept_not_ours, not ours.
        return is_windows_dll(kept) && kept.machine == dll.machine ? Kind::ours : Kind::kept_not_ours;
    }
    if (kept.kind == FileKind::missing)
        return Kind::original;
    // Must come before the next check: a proxy for the same machine is a Windows DLL too, and
    // would go on to be compared as if it were a game's.
    if (is_proxy(kept))
        return Kind::stray_proxy;
    if (!is_windows_dll(kept) || kept.machine != dll.machine)
        return Kind::kept_not_ours;
    return same_bytes(dll.path, kept.path) ? Kind::updated_over_us : Kind::earlier_differs;
}

std::string machine_of(const DllFile& file)
{
    std::string text = machine_name(file.machine);
    if (file.kind == FileKind::link)
        text += ", a link to " + file.link_target;
    return text;
}

// Shared by the two cases in which the proxy stands without a usable DLL of the game's:
// kept_not_ours with the proxy in front, and proxy_alone.
const char* const RESTORE =
    "restore the game's files (Steam: the game's Properties, Installed Files, Verify "
    "integrity), then install";

}  // namespace

bool same_name(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal reads as many characters of b as a has. The
    // unsigned char parameters keep bytes above 127 from reaching tolower as negative numbers,
    // which it doesn't accept.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Reads the listing instead of opening the two names directly, because a case-sensitive folder may
// spell them in any case, or hold one twice. The paths set first stand for a name that isn't
// found, so describe can still print it.
FolderState look_at(const fs::path& folder)
{
    FolderState state;
    state.dll.path = folder / DLL_NAME;
    state.kept.path = folder / KEPT_NAME;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        state.kind = Kind::unreadable;
        state.error = std::strerror(errno);
        return state;
    }
    int dlls = 0;
    int kept = 0;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call. The calls in the loop body may set it, hence the second reset.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (same_name(name, DLL_NAME)) {
            state.dll = inspect(folder / name);
            ++dlls;
        } else if (same_name(name, KEPT_NAME)) {
            state.kept = inspect(folder / name);
            ++kept;
        } else if (is_leftover_name(name)) {
            state.leftovers.push_back(inspect(folder / name));
        }
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const int listing_error = errno;
    ::closedir(listing);
    if (listing_error != 0) {
        state.kind = Kind::unreadable;
        state.error = std::strerror(listing_error);
        return state;
    }
    // With two spellings, such as openal32.dll and OpenAL32.dll, state.dll holds just the last one
    // listed, so the pair isn't judged further.
    state.kind = dlls > 1 || kept > 1 ? Kind::two_of_a_name : kind_of(folder, state);
    if (state.kind == Kind::unreadable) {
        const DllFile& bad = state.dll.kind == FileKind::unreadable ? state.dll : state.kept;
        state.error = bad.path.filename().string() + ": " + bad.error;
    }
    return state;
}

bool is_leftover_name(const std::string& name)
{
    for (const char* base : {NEW_PROXY_NAME, NEW_KEPT_NAME}) {
        const std::size_t length = std::strlen(base);
        // The base name must end there or be followed by a dash: .tavro-OpenAL32.dll.new-412
        // passes, .tavro-OpenAL32.dll.newer doesn't.
        if (name.size() >= length && same_name(std::string_view(name).substr(0, length), base) &&
            (name.size() == length || name[length] == '-'))
            return true;
    }
    return false;
}

void tidy(const FolderState& state)
{
    // Kinds and proxy versions come from the earlier look, but bytes are compared now, by path.
    // unlink takes out a link itself, not its target, and a failure is passed over.
    for (const DllFile& leftover : state.leftovers) {
        if (leftover_is_spare(state, leftover))
            ::unlink(leftover.path.c_str());
    }
}

namespace {

// A copy of the proxy on its way in (NEW_PROXY_NAME-PID) whose run is
// gone: killed while it copied, it holds a part of the proxy or nothing,
// and is ours whatever it holds. A run still at work keeps its own.
bool abandoned_proxy_copy(const DllFile& leftover)
{
    const std::string name = leftover.path.filename().string();
    const std::size_t length = std::strlen(NEW_PROXY_NAME);
    // At least one character must follow the dash; the loop below then accepts digits only.
    if (name.size() <= length + 1 || !same_name(std::string_view(name).substr(0, length), NEW_PROXY_NAME) ||
        name[length] != '-')
        return false;
    long long pid = 0;
    for (std::size_t i = length + 1; i < name.size(); ++i) {
        // The bound is tested before each multiplication, so pid is at most 4294967296 there and
        // ten times that still fits in a long long. A longer number is refused and the file stays.
        if (name[i] < '0' || name[i] > '9' || pid > (1LL << 32))
            return false;
        pid = pid * 10 + (name[i] - '0');
    }
    // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH counts as gone:
    // EPERM means it runs under another user. Zero is excluded because kill would take it as the
    // caller's own process group, and a number above INT32_MAX can't be a running process.
    return pid > 0 && (pid > INT32_MAX || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH));
}

}  // namespace

bool leftover_is_spare(const FolderState& state, const DllFile& leftover)
{
    if (!is_file(leftover))
        return false;
    // The byte comparisons come last, so files are read only when the cheaper tests haven't
    // settled it.
    return is_proxy(leftover) || abandoned_proxy_copy(leftover) || (is_file(state.dll) && same_bytes(leftover.path, state.dll.path)) ||
           (is_file(state.kept) && same_bytes(leftover.path, state.kept.path));
}

std::string describe(const fs::path& folder, const FolderState& state)
{
    const std::string where = state.dll.path.string() + ": ";
    const std::string kept = state.kept.path.filename().string();
    std::string line;
    switch (state.kind) {
    case Kind::none: line = where + "none"; break;
    case Kind::original: line = where + "the game's own (" + machine_of(state.dll) + ")"; break;
    case Kind::ours:
        line = where + "ours (tavro-openal32 " + state.dll.proxy_version + ", " +
               machine_name(state.dll.machine) + "), the game's own kept as " + kept;
        break;
    case Kind::updated_over_us:
        line = where + "the game's own, put back by an update over ours (" + kept +
               " holds the same DLL): install again";
        break;
    case Kind::earlier_differs:
        line = where + "the game's own, put back by an update over ours, and " + kept +
               " holds an earlier one: delete that one (rm '" + state.kept.path.string() +
               "'), then install again";
        break;
    case Kind::stray_proxy:
        line = where + "the game's own (" + machine_of(state.dll) + "), and a copy of ours as " +
               kept + ": install puts ours in front, uninstall takes the copy out";
        break;
    case Kind::kept_not_ours:
        // One kind, two situations: with the proxy in front, the game's DLL is gone and must be
        // restored; otherwise the file under the kept name is merely in the way.
        if (is_proxy(state.dll))
            line = where + "ours, but " + kept + " beside it isn't a " +
                   machine_name(state.dll.machine) + " DLL: the game's own is lost; " + RESTORE;
        else
            line = where + (state.dll.kind == FileKind::missing
                                ? std::string("none")
                                : "the game's own (" + machine_of(state.dll) + ")") +
                   "; " + kept + " beside it isn't the game's kept DLL (not a " +
                   (is_windows_dll(state.dll) ? machine_name(state.dll.machine) : "Windows") +
                   " DLL), so not ours to replace: move it away, then install";
        break;
    case Kind::proxy_alone:
        line = where + "ours, without the game's own beside it: " + RESTORE;
        break;
    case Kind::only_kept:
        line = where + "missing, the game's own kept as " + kept + ": uninstall puts it back";
        break;
    case Kind::odd_file: {
        // kind_of reports odd_file for either name, so the kept one is meant when OpenAL32.dll is
        // a file or missing.
        const DllFile& odd = is_file(state.dll) || state.dll.kind == FileKind::missing
                                 ? state.kept
                                 : state.dll;
        line = odd.path.string() + ": " + kind_name(odd.kind) + ": left as it is";
        break;
    }
    case Kind::link_within:
        line = where + "a link within the folder, between OpenAL32.dll and " + kept +
               ": replace the link with the file it leads to, then install";
        break;
    case Kind::two_of_a_name:
        line = where + "two OpenAL DLLs whose names differ only in case: keep one, then run again";
        break;
    case Kind::unreadable:
        line = "can't read " + folder.string() + ": " + state.error;
        break;
    }
    for (const DllFile& leftover : state.leftovers)
        line += "; " + leftover.path.filename().string() + " left by an interrupted run" +
                (leftover_is_spare(state, leftover)
                     ? std::string(" (install or uninstall takes it out)")
                     : std::string(", holding what is found nowhere else in the folder: kept; "
                                   "move it away, then run again"));
    return line;
}

Outcome status(const fs::path& folder)
{
    const FolderState state = look_at(folder);
    // Other states, even those that need mending, are a successful look and return 0.
    const bool failed = state.kind == Kind::unreadable || state.kind == Kind::odd_file;
    return {failed ? 1 : 0, describe(folder, state)};
}

}  // namespace tavro::openal_wine
