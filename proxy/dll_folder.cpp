// SPDX-License-Identifier: MIT
#include "proxy/dll_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tavro::proxy {
namespace {

namespace fs = std::filesystem;

// Puts a proxy OpenAL32.dll into a game's folder and takes it out again, with the game's own DLL
// kept beside it under KEPT_NAME. The folder itself is the only record: it is sorted into a kind
// by which of the two names exist and whether the DLL carries the proxy's mark. Installing and
// uninstalling both start from that kind, refuse the ones they can't handle, and on a change look
// again, so that their message tells what is now on disk. New files are written under temporary
// names and then renamed into place.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string bytes_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The proxy's version where `file` is the proxy; empty otherwise.
std::string proxy_version(const fs::path& file)
{
    const std::string bytes = bytes_of(file);
    const auto at = bytes.find(PROXY_MARK);
    // An empty result is how look_at tells the game's DLL from the proxy, so the mark in a proxy
    // must be followed by a version that isn't empty.
    if (at == std::string::npos)
        return {};
    const auto from = at + std::strlen(PROXY_MARK);
    const auto end = bytes.find('\0', from);
    return bytes.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string said(const std::error_code& error)
{
    return error.message();
}

// Opening for reading is enough for fsync and also works on a folder, where the sync makes the
// renames in it last through a power cut.
bool sync_file(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A whole copy of `from` at `to`, a new name, on disk before it is used.
bool place_copy(const fs::path& from, const fs::path& to, std::error_code& error)
{
    // With no options, a file already at the new name is an error and is not overwritten.
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (!error && !sync_file(to))
        error = std::error_code(errno, std::generic_category());
    if (error) {
        // The clean-up has an error code of its own, so the caller still gets the reason the copy
        // failed.
        std::error_code ignored;
        fs::remove(to, ignored);
        return false;
    }
    return true;
}

// The game's DLL under a second, temporary name: a hard link where the
// file system has them, a copy where it hasn't.
bool place_second_name(const fs::path& from, const fs::path& to, std::error_code& error)
{
    fs::create_hard_link(from, to, error);
    // The link's error is cleared before the copy is tried, so a file system without hard links
    // leaves no trace in the result.
    return !error || place_copy(from, to, error = {});
}

}  // namespace

FolderState look_at(const fs::path& folder)
{
    FolderState state;
    std::vector<fs::path> dlls;
    std::vector<fs::path> kept;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // Windows programs find a DLL in whatever case it is written, while a Linux folder can
        // hold openal32.dll and OpenAL32.dll side by side. Names are compared in lower case so
        // that both are seen, and two of a kind make the folder unexpected, as it is unclear which
        // one the game loads.
        const std::string name = lower(entry.path().filename().string());
        if (name == "openal32.dll")
            dlls.push_back(entry.path());
        else if (name == lower(KEPT_NAME))
            kept.push_back(entry.path());
    }
    if (dlls.size() > 1 || kept.size() > 1) {
        state.kind = FolderState::Kind::unexpected;
        return state;
    }
    if (!kept.empty())
        state.kept = kept.front();
    if (dlls.empty()) {
        state.kind = kept.empty() ? FolderState::Kind::none : FolderState::Kind::unexpected;
        return state;
    }
    state.dll = dlls.front();
    state.version = proxy_version(state.dll);
    // The mark and the kept file together decide. A proxy with no kept file is unexpected, since
    // there would be nothing to put back; an unmarked DLL beside a kept file means that something
    // replaced the proxy after it was installed.
    if (!state.version.empty())
        state.kind = kept.empty() ? FolderState::Kind::unexpected : FolderState::Kind::ours;
    else
        state.kind = kept.empty() ? FolderState::Kind::original : FolderState::Kind::updated_over_us;
    return state;
}

std::string describe(const fs::path& folder, const FolderState& state)
{
    const std::string where = (folder / "OpenAL32.dll").string() + ": ";
    switch (state.kind) {
    case FolderState::Kind::none:
        return where + "none";
    case FolderState::Kind::original:
        return where + "the game's own (" + machine_name(pe_machine(state.dll)) + ")";
    case FolderState::Kind::ours:
        return where + "ours (tavro-openal32 " + state.version + ", " +
               machine_name(pe_machine(state.dll)) + "), the game's own kept as " +
               state.kept.filename().string();
    case FolderState::Kind::updated_over_us:
        return where + "the game's own, put back by an update over ours (" +
               state.kept.filename().string() + " is the earlier one): install again";
    case FolderState::Kind::unexpected:
        return where + "unexpected: ours without the game's own beside it, or two OpenAL DLLs "
                       "differing only in case";
    }
    return where;
}

// Every refusal comes before the first change to the folder, so a folder that is turned down stays
// exactly as it was.
Outcome install(const fs::path& folder, const ProxyFor& proxy_for)
{
    const FolderState state = look_at(folder);
    const std::string dll_name = (folder / "OpenAL32.dll").string();
    switch (state.kind) {
    case FolderState::Kind::none:
        return {1, "no OpenAL32.dll in " + folder.string()};
    case FolderState::Kind::unexpected:
        return {1, describe(folder, state) + "; left as it is"};
    case FolderState::Kind::original:
    case FolderState::Kind::updated_over_us:
    case FolderState::Kind::ours:
        break;
    }
    // The machine of the game's own DLL: where ours is in place, the kept one.
    const fs::path games = state.kind == FolderState::Kind::ours ? state.kept : state.dll;
    const Machine machine = pe_machine(games);
    if (machine != Machine::x86_64 && machine != Machine::i686)
        return {1, games.string() + " is " + machine_name(machine) + ": no proxy for it"};
    const fs::path proxy = proxy_for(machine);
    if (proxy.empty() || !fs::is_regular_file(proxy))
        return {1, std::string("no ") + machine_name(machine) + " proxy OpenAL32.dll installed" +
                       (proxy.empty() ? std::string() : " at " + proxy.string())};
    // Bytes are compared, not versions, so a rebuilt proxy with the same version still replaces
    // the one in place.
    if (state.kind == FolderState::Kind::ours && bytes_of(state.dll) == bytes_of(proxy))
        return {0, describe(folder, state) + ": already in place"};

    std::error_code error;
    // The temporary names are in the game's folder itself because a rename can't cross file
    // systems.
    const fs::path new_proxy = folder / ".tavro-OpenAL32.dll.new";
    const fs::path new_kept = folder / ".tavro-OpenAL32_original.dll.new";
    // An interrupted run may have left these names behind, and both the link and the copy fail on
    // an existing name. When there is nothing to remove, that is no error.
    fs::remove(new_proxy, error);
    fs::remove(new_kept, error);
    // The proxy is copied in full before the game's DLL is touched, so a full disk ends the
    // install here with both DLLs unchanged.
    if (!place_copy(proxy, new_proxy, error))
        return {1, "can't write in " + folder.string() + ": " + said(error)};
    if (state.kind != FolderState::Kind::ours) {
        // The game's own under the kept name first (replacing an earlier
        // one an update left), then ours over OpenAL32.dll: at every step
        // OpenAL32.dll is a whole DLL that works.
        const fs::path kept = state.kept.empty() ? folder / KEPT_NAME : state.kept;
        // The comma is there because this rename returns nothing: it runs first, then error is
        // tested. If the second name couldn't be made, the rename is skipped.
        if (!place_second_name(state.dll, new_kept, error) || (fs::rename(new_kept, kept, error), error)) {
            fs::remove(new_proxy, error);
            fs::remove(new_kept, error);
            return {1, "can't keep the game's own DLL in " + folder.string() + ": " + said(error)};
        }
    }
    // The rename swaps the folder entry and leaves the old file's contents alone. Writing into the
    // DLL instead would also change the kept one where the two are hard links to the same file.
    // state.dll has the spelling found on disk, so a lower-case name stays lower-case.
    fs::rename(new_proxy, state.dll, error);
    if (error) {
        // The text is taken first because the removal below overwrites error. If the kept file is
        // already in place, the folder now counts as updated_over_us, which a later install
        // accepts.
        const std::string why = said(error);
        fs::remove(new_proxy, error);
        return {1, "can't put the proxy in place in " + folder.string() + ": " + why};
    }
    sync_file(folder);
    return {0, describe(folder, look_at(folder))};
}

Outcome uninstall(const fs::path& folder)
{
    const FolderState state = look_at(folder);
    switch (state.kind) {
    case FolderState::Kind::none:
    case FolderState::Kind::original:
        return {0, describe(folder, state) + ": nothing of ours to take out"};
    // After an update the DLL in place is the game's newer one, and moving the kept file over it
    // would bring back the older.
    case FolderState::Kind::updated_over_us:
    case FolderState::Kind::unexpected:
        return {1, describe(folder, state) + "; left as it is"};
    case FolderState::Kind::ours:
        break;
    }
    std::error_code error;
    // The game's own back under the name the folder had, in one rename.
    fs::rename(state.kept, state.dll, error);
    if (error)
        return {1, "can't put the game's own DLL back in " + folder.string() + ": " + said(error)};
    // The rename used up the kept name, so the look below finds the game's DLL alone and describes
    // it as the game's own.
    sync_file(folder);
    return {0, describe(folder, look_at(folder)) + ", put back"};
}

}  // namespace tavro::proxy
