// SPDX-License-Identifier: MIT
#include "proxy/original_openal.h"

#include <windows.h>

#include <string>

namespace tavro::proxy {
namespace {

HMODULE own_module = nullptr;
HMODULE original_module = nullptr;

// The folder the proxy was loaded from, with its last backslash: the
// original is the one beside this copy of the proxy, wherever the game
// loaded it from and whatever else of the name the process holds.
std::wstring own_folder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(own_module, path.data(),
                                              static_cast<DWORD>(path.size()));
    path.resize(length);
    // Wine names a module on no drive "unix\tmp\...", which a load would
    // take as relative: it is the NT path \??\unix\tmp\..., reached as
    // \\?\unix\tmp\....
    const bool drive = path.size() > 1 && path[1] == L':';
    if (!path.empty() && !drive && path.rfind(L"\\", 0) != 0)
        path = L"\\\\?\\" + path;
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

front::OpenALFunctions load()
{
    // Pinned: a game that frees OpenAL and loads it again finds the proxy
    // (and its thread) where they were.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&original), &pinned);
    // By its full path, and with the original's own folder searched first
    // for what it needs in turn.
    const HMODULE dll = ::LoadLibraryExW((own_folder() + ORIGINAL_NAME).c_str(), nullptr,
                                         LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll)
        return {};
    __atomic_store_n(&original_module, dll, __ATOMIC_RELEASE);
    return front::find_openal([dll](const char* name) {
        return reinterpret_cast<void*>(::GetProcAddress(dll, name));
    });
}

}  // namespace

const front::OpenALFunctions& original()
{
    static const front::OpenALFunctions loaded = load();
    return loaded;
}

void* original_function(const char* name)
{
    const HMODULE dll = __atomic_load_n(&original_module, __ATOMIC_ACQUIRE);
    return dll ? reinterpret_cast<void*>(::GetProcAddress(dll, name)) : nullptr;
}

void note_own_module(void* module)
{
    own_module = static_cast<HMODULE>(module);
}

}  // namespace tavro::proxy
