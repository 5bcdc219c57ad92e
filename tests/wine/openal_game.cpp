// SPDX-License-Identifier: MIT
// A Windows game of the tests' own, run under Wine with OpenAL32.dll in
// its folder (the proxy, the tests' original renamed beside it):
//
//   openal_game linked|loadlibrary|procaddress|reload
//
// reaches OpenAL by its import table, by LoadLibrary and GetProcAddress,
// or by alcGetProcAddress alone; makes a context, sets its own gain 0.8,
// prints "start G" (the gain the original holds), "ready", then "heard G"
// at each of the next two changes (20 s at most for each), "own G" (its
// own gain read back) and "extension yes|no" (alTestHalveListenerGain
// found through alGetProcAddress). "reload" is loadlibrary that, after the
// first change, frees OpenAL, loads it again, makes a new context with its
// own gain 0.8 and prints "again G", the gain that context starts at.
// "bin-relative", "bin-full", "dll-directory" and "altered-search" are
// loadlibrary with OpenAL in a folder bin\ of the game's own, loaded by
// its relative path, by its full path, by name after SetDllDirectoryA, and
// by full path through LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH.
// "two-folders" loads OpenAL32.dll from its own folder and from bin\, each
// by its full path, and prints for each "top|bin reached F context
// yes|no": the folder F of the copy that its device's calls reached, and
// whether a context was made on that device (the tests' original makes
// one only on a device of its own).
// "once" is linked, and ends after "start G". For the benchmarks: "echo
// PORT" is linked and, after "ready", sends a datagram to 127.0.0.1:PORT
// each time the gain the original holds changes, watching without pause,
// until it is 0; "idle SECONDS" is linked and sleeps after "ready".
// Built twice: linked to OpenAL, and (TAVRO_TEST_NOT_LINKED) without it,
// so that freeing OpenAL can unload it.
#include <AL/al.h>
#include <AL/alc.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using GetListenerF = void(AL_APIENTRY*)(ALenum, ALfloat*);

struct OpenAL {
    ALCdevice*(ALC_APIENTRY* open_device)(const ALCchar*);
    ALCcontext*(ALC_APIENTRY* create_context)(ALCdevice*, const ALCint*);
    ALCboolean(ALC_APIENTRY* make_current)(ALCcontext*);
    void(AL_APIENTRY* listener_f)(ALenum, ALfloat);
    GetListenerF get_listener_f;
    void*(AL_APIENTRY* get_proc_address)(const ALchar*);
};

template <typename Function>
void take(Function& function, void* found)
{
    function = reinterpret_cast<Function>(found);
}

HMODULE loaded = nullptr;

// The full path of `name` in the game's own folder, whatever its characters.
std::wstring beside_game(const wchar_t* name)
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

HMODULE load(const char* how)
{
    if (std::strcmp(how, "bin-relative") == 0)
        return ::LoadLibraryA("bin\\OpenAL32.dll");
    if (std::strcmp(how, "bin-full") == 0)
        return ::LoadLibraryW(beside_game(L"bin\\OpenAL32.dll").c_str());
    if (std::strcmp(how, "dll-directory") == 0) {
        ::SetDllDirectoryA("bin");
        return ::LoadLibraryA("OpenAL32.dll");
    }
    if (std::strcmp(how, "altered-search") == 0)
        return ::LoadLibraryExW(beside_game(L"bin\\OpenAL32.dll").c_str(), nullptr,
                                LOAD_WITH_ALTERED_SEARCH_PATH);
    return ::LoadLibraryA("OpenAL32.dll");
}

bool reach(const char* how, OpenAL& al)
{
#ifndef TAVRO_TEST_NOT_LINKED
    if (std::strcmp(how, "linked") == 0 || std::strcmp(how, "once") == 0 ||
        std::strcmp(how, "echo") == 0 || std::strcmp(how, "idle") == 0) {
        al = {alcOpenDevice, alcCreateContext, alcMakeContextCurrent, alListenerf, alGetListenerf,
              alGetProcAddress};
        return true;
    }
#endif
    const HMODULE dll = loaded = load(how);
    if (!dll)
        return false;
    const auto find = [&](const char* name) {
        return reinterpret_cast<void*>(::GetProcAddress(dll, name));
    };
    if (std::strcmp(how, "procaddress") != 0) {
        take(al.open_device, find("alcOpenDevice"));
        take(al.create_context, find("alcCreateContext"));
        take(al.make_current, find("alcMakeContextCurrent"));
        take(al.listener_f, find("alListenerf"));
        take(al.get_listener_f, find("alGetListenerf"));
        take(al.get_proc_address, find("alGetProcAddress"));
    } else {
        void*(ALC_APIENTRY * alc_find)(ALCdevice*, const ALCchar*) = nullptr;
        take(alc_find, find("alcGetProcAddress"));
        if (!alc_find)
            return false;
        take(al.open_device, alc_find(nullptr, "alcOpenDevice"));
        take(al.create_context, alc_find(nullptr, "alcCreateContext"));
        take(al.make_current, alc_find(nullptr, "alcMakeContextCurrent"));
        take(al.listener_f, alc_find(nullptr, "alListenerf"));
        take(al.get_listener_f, alc_find(nullptr, "alGetListenerf"));
        take(al.get_proc_address, alc_find(nullptr, "alGetProcAddress"));
    }
    return al.open_device && al.create_context && al.make_current && al.listener_f &&
           al.get_listener_f && al.get_proc_address;
}

// The original beside the proxy that `function` is in, by its full path,
// whatever its characters.
std::wstring original_beside(void* function)
{
    HMODULE proxy = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(function), &proxy);
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(proxy, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"OpenAL32_original.dll";
}

void* proxy_function = nullptr;

// The gain the original holds, read past the proxy.
float applied_gain()
{
    static const auto real = reinterpret_cast<GetListenerF>(reinterpret_cast<void*>(::GetProcAddress(
        ::LoadLibraryW(original_beside(proxy_function).c_str()), "alGetListenerf")));
    ALfloat gain = -1.0f;
    if (real)
        real(AL_GAIN, &gain);
    return gain;
}

// Both copies, each by its full path: which copy each one's calls reach.
int two_folders()
{
    for (const char* copy : {"top", "bin"}) {
        const HMODULE dll = ::LoadLibraryW(
            beside_game(std::strcmp(copy, "top") == 0 ? L"OpenAL32.dll" : L"bin\\OpenAL32.dll").c_str());
        ALCdevice*(ALC_APIENTRY * open_device)(const ALCchar*) = nullptr;
        ALCcontext*(ALC_APIENTRY * create_context)(ALCdevice*, const ALCint*) = nullptr;
        const ALCchar*(ALC_APIENTRY * get_string)(ALCdevice*, ALCenum) = nullptr;
        if (!dll)
            return 2;
        take(open_device, reinterpret_cast<void*>(::GetProcAddress(dll, "alcOpenDevice")));
        take(create_context, reinterpret_cast<void*>(::GetProcAddress(dll, "alcCreateContext")));
        take(get_string, reinterpret_cast<void*>(::GetProcAddress(dll, "alcGetString")));
        if (!open_device || !create_context || !get_string)
            return 2;
        ALCdevice* device = open_device(nullptr);
        const bool made = device && create_context(device, nullptr);
        std::printf("%s reached %s context %s\n", copy, device ? get_string(device, ALC_DEVICE_SPECIFIER) : "none",
                    made ? "yes" : "no");
    }
    return 0;
}

float wait_for_gain_other_than(float unlike)
{
    for (int i = 0; i < 4000 && applied_gain() == unlike; ++i)
        ::Sleep(5);
    return applied_gain();
}

int echo_changes(unsigned short port)
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 3;
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(port);
    to.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    for (float last = applied_gain(); last != 0.0f;) {
        const float now = applied_gain();
        if (now == last) {
            // Without pause, yet leaving the core to the threads that work.
            ::SwitchToThread();
            continue;
        }
        last = now;
        ::sendto(socket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ::closesocket(socket);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "two-folders") == 0)
        return two_folders();
    OpenAL al{};
    if (argc < 2 || !reach(argv[1], al)) {
        std::printf("no OpenAL\n");
        return 2;
    }
    proxy_function = reinterpret_cast<void*>(al.create_context);
    ALCdevice* device = al.open_device(nullptr);
    ALCcontext* context = device ? al.create_context(device, nullptr) : nullptr;
    if (!context || !al.make_current(context))
        return 2;
    al.listener_f(AL_GAIN, 0.8f);
    std::printf("start %g\n", static_cast<double>(applied_gain()));
    if (std::strcmp(argv[1], "once") == 0)
        return 0;
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "idle") == 0 && argc > 2) {
        ::Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (std::strcmp(argv[1], "echo") == 0 && argc > 2)
        return echo_changes(static_cast<unsigned short>(std::atoi(argv[2])));
    float last = applied_gain();
    for (int change = 0; change < 2; ++change) {
        last = wait_for_gain_other_than(last);
        std::printf("heard %g\n", static_cast<double>(last));
        std::fflush(stdout);
        if (change == 0 && std::strcmp(argv[1], "reload") == 0) {
            // An engine that restarts its sound: OpenAL freed and loaded again.
            ::FreeLibrary(loaded);
            if (!reach(argv[1], al))
                return 3;
            device = al.open_device(nullptr);
            context = device ? al.create_context(device, nullptr) : nullptr;
            if (!context || !al.make_current(context))
                return 2;
            al.listener_f(AL_GAIN, 0.8f);
            last = applied_gain();
            std::printf("again %g\n", static_cast<double>(last));
            std::fflush(stdout);
        }
    }
    ALfloat own = -1.0f;
    al.get_listener_f(AL_GAIN, &own);
    std::printf("own %g\n", static_cast<double>(own));
    std::printf("extension %s\n", al.get_proc_address("alTestHalveListenerGain") ? "yes" : "no");
    return 0;
}
