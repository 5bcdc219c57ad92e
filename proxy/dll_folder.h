// SPDX-License-Identifier: MIT
#pragma once

#include "proxy/pe_machine.h"

#include <filesystem>
#include <functional>
#include <string>

// A folder with a game's OpenAL DLL (a game's own folder, or a Wine
// prefix's system32 or syswow64), and the proxy put in front of it: what
// is there, and the renames that put the proxy in and take it out. The
// renames are ordered so that an interruption anywhere leaves the folder
// as it was or as it is to be, never without a working OpenAL32.dll.
namespace tavro::proxy {

// The name the game's own DLL is kept under beside the proxy.
inline constexpr char KEPT_NAME[] = "OpenAL32_original.dll";
// What the proxy carries, followed by its version, to be told from the
// game's own DLL.
inline constexpr char PROXY_MARK[] = "tavro-openal32 version ";

struct FolderState {
    enum class Kind {
        none,             // no OpenAL32.dll
        original,         // the game's own OpenAL32.dll
        ours,             // the proxy, the game's own kept beside it
        updated_over_us,  // the game's own again (an update), an earlier one kept
        unexpected,       // the proxy without the game's own, or two of a name
    };
    Kind kind = Kind::none;
    std::filesystem::path dll;   // OpenAL32.dll as the folder spells it
    std::filesystem::path kept;  // the game's own, kept, where it is
    std::string version;         // the proxy's, where ours
};

FolderState look_at(const std::filesystem::path& folder);

// One line: what is there.
std::string describe(const std::filesystem::path& folder, const FolderState& state);

struct Outcome {
    int status = 0;    // 0 done (or nothing to do), 1 refused, nothing touched
    std::string line;  // what was done, or why not
};

// The proxy for a machine, or empty where there is none.
using ProxyFor = std::function<std::filesystem::path(Machine)>;

Outcome install(const std::filesystem::path& folder, const ProxyFor& proxy_for);
Outcome uninstall(const std::filesystem::path& folder);

}  // namespace tavro::proxy
