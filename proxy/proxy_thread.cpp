// SPDX-License-Identifier: MIT
#include "proxy/proxy_thread.h"

#include "link/follower_threads.h"
#include "link/listener_address.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "openal_front/gain_intake.h"
#include "proxy/windows_side.h"
#include "settings/settings_place.h"
#include "settings/stored_level_file.h"
#include "settings/utf8_path.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

namespace tavro::proxy {
namespace {

void take(double gain)
{
    front::take_gain_from_outside<WindowsSide>(gain);
}

void read_gains(UdpSocket socket)
{
    SenderCheck senders(LISTENER);
    for (;;) {
        WSAPOLLFD ready{};
        ready.fd = static_cast<SOCKET>(socket);
        ready.events = POLLRDNORM;
        if (::WSAPoll(&ready, 1, -1) < 0)
            return;
        front::take_waiting_gains<WindowsSide>(socket, senders);
    }
}

// The nearest folder on the way to `file` that exists: watched until the
// settings folder itself appears.
std::wstring nearest_existing(std::filesystem::path folder)
{
    std::error_code error;
    // Climbs one folder at a time and stops at the root, which is its own parent. With the error
    // code, a folder that can't be examined counts as absent instead of throwing.
    while (!folder.empty() && !std::filesystem::is_directory(folder, error) &&
           folder != folder.parent_path())
        folder = folder.parent_path();
    return folder.wstring();
}

// Another listener holds the port: this game takes the level the window
// saves. The last level read stays while there is none to read.
void follow_settings()
{
    const std::string file = settings_file_seen_from_windows();
    debug_line(std::string(HOST) + ":" + std::to_string(PORT) +
               " is held by another program: following " +
               (file.empty() ? std::string("no settings file (no home)") : file));
    if (file.empty())
        return;
    const std::filesystem::path folder = std::filesystem::path(wide_path(file)).parent_path();
    for (;;) {
        // Watched before the file is read: a save that comes between the
        // two still wakes the wait.
        const HANDLE notice = ::FindFirstChangeNotificationW(
            nearest_existing(folder).c_str(), TRUE,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                FILE_NOTIFY_CHANGE_LAST_WRITE);
        if (const auto level = stored_level_if_read(file))
            take(*level / 100.0);
        if (notice == INVALID_HANDLE_VALUE)
            return;
        const DWORD woken = ::WaitForSingleObject(notice, INFINITE);
        ::FindCloseChangeNotification(notice);
        if (woken != WAIT_OBJECT_0)
            return;
    }
}

// The thread's name, which Wine gives its Linux thread too: what
// tavro-volume finds it by (link/follower_threads.h). Looked up, as
// Windows before 10 has no such call.
void name_thread(HANDLE thread, const char* name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel ? reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
                                  ::GetProcAddress(kernel, "SetThreadDescription")))
                            : nullptr;
    if (set)
        set(thread, std::wstring(name, name + std::strlen(name)).c_str());
}

DWORD WINAPI run(void*)
{
    try {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return 0;
        const UdpSocket socket = open_gain_receiver(HOST, PORT, std::chrono::seconds(1));
        if (socket != NO_SOCKET) {
            name_thread(::GetCurrentThread(), PROXY_PORT_THREAD);
            debug_line("holding " + std::string(HOST) + ":" + std::to_string(PORT));
            read_gains(socket);
        } else {
            name_thread(::GetCurrentThread(), PROXY_FILE_THREAD);
            follow_settings();
        }
    } catch (...) {
    }
    return 0;
}

// Where the game's OpenAL can't be controlled: nothing to take, only the
// name to show, until Windows ends the thread with the process.
DWORD WINAPI wait_uncontrolled(void*)
{
    name_thread(::GetCurrentThread(), PROXY_UNCONTROLLED_THREAD);
    ::Sleep(INFINITE);
    return 0;
}

// A thread on its way: told to the program's thread once it runs, and
// freed by the last of the two to let go of it.
struct Starting {
    LPTHREAD_START_ROUTINE body;
    HANDLE running;
    LONG holders;
};

void let_go(Starting* starting)
{
    if (::InterlockedDecrement(&starting->holders) == 0) {
        ::CloseHandle(starting->running);
        delete starting;
    }
}

DWORD WINAPI begin(void* given)
{
    auto* starting = static_cast<Starting*>(given);
    const LPTHREAD_START_ROUTINE body = starting->body;
    ::SetEvent(starting->running);
    let_go(starting);
    return body(nullptr);
}

// The program's thread waits (a second at most) until the new one runs: a
// game that ends right after its first context must not end while a thread
// of ours is still being made, since Wine's exit then crashes in that
// thread's start (32-bit Wine 8, about 2 runs in 100). Each thread names
// itself: Wine gives a name to the Linux thread only once that thread runs,
// so a name given to it before may be lost.
void start(LPTHREAD_START_ROUTINE body)
{
    const HANDLE running = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!running)
        return;
    auto* starting = new (std::nothrow) Starting{body, running, 2};
    if (!starting) {
        ::CloseHandle(running);
        return;
    }
    const HANDLE thread = ::CreateThread(nullptr, 0, begin, starting, 0, nullptr);
    if (!thread) {
        ::CloseHandle(running);
        delete starting;
        return;
    }
    ::WaitForSingleObject(running, 1000);
    ::CloseHandle(thread);
    let_go(starting);
}

}  // namespace

void start_proxy_thread()
{
    start(run);
}

void start_uncontrolled_proxy_thread()
{
    static std::once_flag started;
    std::call_once(started, [] { start(wait_uncontrolled); });
}

std::string settings_file_seen_from_windows()
{
    // "\??\Z:\home\name": the Linux home, as Wine shows it, read wide
    // (a name outside the ANSI code page reads whole only so).
    if (const wchar_t* wine_home = ::_wgetenv(L"WINEHOMEDIR"); wine_home && *wine_home) {
        std::wstring home = wine_home;
        // An NT path: "\??\" is the Win32 "\\?\" (a home on no drive is
        // "\??\unix\home\name", which only the long form reaches); a home on
        // a drive goes as a plain path.
        bool drive_home = true;
        if (home.rfind(L"\\??\\", 0) == 0) {
            drive_home = home.size() >= 6 && home[5] == L':';
            home = drive_home ? home.substr(4) : L"\\\\?\\" + home.substr(4);
        }
        std::string file = settings_file_in(settings_folder_in(utf8_text(home)));
        // The long form is taken as it is written: its separators must be
        // Windows's own.
        if (!drive_home)
            std::replace(file.begin(), file.end(), '/', '\\');
        return file;
    }
    const std::string folder = settings_folder();
    return folder.empty() ? std::string() : settings_file_in(folder);
}

}  // namespace tavro::proxy
