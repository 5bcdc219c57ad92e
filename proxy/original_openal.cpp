// SPDX-License-Identifier: MIT
#include "proxy/original_openal.h"

#include <windows.h>

#include <string>

namespace tavro::proxy {
namespace {

// Set by note_own_module on process attach, before a wrapped function can run. A null module would
// make GetModuleFileNameW name the game's executable instead of the proxy.
HMODULE own_module = nullptr;

// The folder the proxy was loaded from, with its last backslash.
std::wstring own_folder()
{
    // Room for the longest path Windows allows. On failure the length is 0, so the path and the
    // returned folder are empty.
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(own_module, path.data(),
                                              static_cast<DWORD>(path.size()));
    path.resize(length);
    const auto slash = path.find_last_of(L"\\/");
    // The slash stays so that load() can append ORIGINAL_NAME directly: Z:\game\OpenAL32.dll gives
    // Z:\game\.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

template <typename Function>
void take(HMODULE from, Function& function, const char* name)
{
    // A name the DLL lacks leaves the member null, which the wrapped functions test before they
    // call it.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(from, name)));
}

OriginalOpenAL load()
{
    OriginalOpenAL found;
    // Pinned: a game that frees OpenAL and loads it again finds the proxy
    // (and its thread) where they were.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&original), &pinned);
    const HMODULE dll = ::LoadLibraryW((own_folder() + ORIGINAL_NAME).c_str());
    if (!dll)
        return found;
    take(dll, found.create_context, "alcCreateContext");
    take(dll, found.destroy_context, "alcDestroyContext");
    take(dll, found.listener_f, "alListenerf");
    take(dll, found.listener_fv, "alListenerfv");
    take(dll, found.get_listener_f, "alGetListenerf");
    take(dll, found.get_listener_fv, "alGetListenerfv");
    take(dll, found.get_current_context, "alcGetCurrentContext");
    take(dll, found.alc_get_proc_address, "alcGetProcAddress");
    take(dll, found.al_get_proc_address, "alGetProcAddress");
    // These two belong to an extension, so they are asked for at run time, with no device. If
    // either is null, controllable() is false and the game's level is left alone.
    if (found.alc_get_proc_address) {
        found.set_thread_context = reinterpret_cast<decltype(found.set_thread_context)>(
            found.alc_get_proc_address(nullptr, "alcSetThreadContext"));
        found.get_thread_context = reinterpret_cast<decltype(found.get_thread_context)>(
            found.alc_get_proc_address(nullptr, "alcGetThreadContext"));
    }
    return found;
}

}  // namespace

const OriginalOpenAL& original()
{
    // The first caller runs load() while other threads wait for it. A failed load is kept too and
    // not tried again.
    static const OriginalOpenAL loaded = load();
    return loaded;
}

void note_own_module(void* module)
{
    own_module = static_cast<HMODULE>(module);
}

}  // namespace tavro::proxy
