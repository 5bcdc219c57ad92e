// SPDX-License-Identifier: MIT
#pragma once

#include "openal_wine/dll_file.h"
#include "openal_wine/pe_machine.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A folder with a game's OpenAL DLL (a game's own folder, or a Wine
// prefix's system32 or syswow64), and the proxy put in front of it: what
// is there, and the renames that put the proxy in and take it out. The
// renames are ordered so that an interruption anywhere leaves the folder
// as it was or as it is to be, never without a working OpenAL32.dll; a
// refusal, whatever step it comes at, leaves it as it was; nothing that
// isn't ours is written over, through or instead of.
namespace tavro::openal_wine {

inline constexpr char DLL_NAME[] = "OpenAL32.dll";
// The name the game's own DLL is kept under beside the proxy.
inline constexpr char KEPT_NAME[] = "OpenAL32_original.dll";
// Where a run makes the proxy and the game's second name before renaming
// them in (these, then "-" and its process number); left only by a run
// that was killed.
inline constexpr char NEW_PROXY_NAME[] = ".tavro-OpenAL32.dll.new";
inline constexpr char NEW_KEPT_NAME[] = ".tavro-OpenAL32_original.dll.new";

// Whether two names are the same but for case, as Windows compares them.
bool same_name(std::string_view a, std::string_view b);

// Whether `name` is one a run of ours makes for a moment (any case).
bool is_leftover_name(const std::string& name);
// What the proxy carries, followed by its version, to be told from the
// game's own DLL.
inline constexpr char PROXY_MARK[] = "tavro-openal32 version ";

struct FolderState {
    enum class Kind {
        none,             // no OpenAL32.dll
        original,         // the game's own OpenAL32.dll
        ours,             // the proxy, the game's own kept beside it
        updated_over_us,  // the game's own again (an update), the same kept beside it
        earlier_differs,  // the game's own again, an earlier one kept beside it
        stray_proxy,      // the game's own, a copy of the proxy under the kept name
        kept_not_ours,    // OpenAL32_original.dll isn't a DLL for OpenAL32.dll's machine
        proxy_alone,      // the proxy, the game's own gone
        only_kept,        // the game's own kept, no OpenAL32.dll
        odd_file,         // a FIFO, folder, socket, device or broken link under a DLL's name
        link_within,      // OpenAL32.dll a link to its kept name, or the other way round
        two_of_a_name,    // two OpenAL DLLs whose names differ only in case
        unreadable,       // the folder or a file in it can't be read
    };
    Kind kind = Kind::none;
    DllFile dll;   // OpenAL32.dll as the folder spells it
    DllFile kept;  // the kept name as the folder spells it
    std::vector<DllFile> leftovers;
    std::string error;  // unreadable: why
};

FolderState look_at(const std::filesystem::path& folder);

// One line: what is there, and which command mends it where something is
// wrong.
std::string describe(const std::filesystem::path& folder, const FolderState& state);

// Whether a leftover holds nothing found nowhere else: the proxy's bytes,
// or those of OpenAL32.dll or of the kept DLL. Only then is it taken out.
bool leftover_is_spare(const FolderState& state, const DllFile& leftover);
// Takes out the spare leftovers, after a change has been made.
void tidy(const FolderState& state);

struct Outcome {
    int status = 0;    // 0 done (or nothing to do), 1 refused or failed
    std::string line;  // what was done, or why not
};

// The proxy for a machine, or empty where there is none.
using ProxyFor = std::function<std::filesystem::path(Machine)>;

Outcome install(const std::filesystem::path& folder, const ProxyFor& proxy_for);
Outcome uninstall(const std::filesystem::path& folder);
Outcome status(const std::filesystem::path& folder);

}  // namespace tavro::openal_wine
