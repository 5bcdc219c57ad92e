// SPDX-License-Identifier: MIT
#include "link/socket_owner.h"

#include "link/udp_table.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

// Under Wine a Windows program is a Linux process: the kernel's tables are
// files it can read, named through Wine's mapping of Linux paths. Windows
// itself has neither the mapping nor the files.
namespace tavro {
namespace {

using DosFileName = WCHAR*(CDECL*)(const char*);

// Each table stays open once found: a read from its start has the kernel
// write it anew, and opening a file costs a Wine program a round trip to
// its server each time.
class KernelTable {
public:
    explicit KernelTable(const char* linux_path)
    {
        const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
        const auto dos_file_name = kernel32 ? reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
                                                  ::GetProcAddress(kernel32, "wine_get_dos_file_name")))
                                            : nullptr;
        if (!dos_file_name)
            return;
        if (WCHAR* path = dos_file_name(linux_path)) {
            file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ::HeapFree(::GetProcessHeap(), 0, path);
        }
    }

    bool read(std::string& text)
    {
        if (file == INVALID_HANDLE_VALUE)
            return false;
        text.clear();
        char chunk[16384];
        for (;;) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(text.size());
            DWORD size = 0;
            if (!::ReadFile(file, chunk, sizeof chunk, &size, &at))
                return ::GetLastError() == ERROR_HANDLE_EOF;
            if (size == 0)
                return true;
            text.append(chunk, size);
        }
    }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
};

}  // namespace

bool read_udp_table(const char* path, std::string& text)
{
    static std::mutex lock;
    static KernelTable ipv4("/proc/net/udp");
    static KernelTable ipv6("/proc/net/udp6");
    const std::lock_guard<std::mutex> held(lock);
    return (std::string_view(path) == "/proc/net/udp" ? ipv4 : ipv6).read(text);
}

SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint)
{
    return owner_from_udp_tables(at, read_udp_table);
}

SocketOwners::~SocketOwners() = default;

// Only the tables answer here, and a read already answers a whole batch.
void SocketOwners::ask_ahead(const std::vector<Ipv4Endpoint>&, Ipv4Endpoint) {}

namespace {

SharedTableReads& shared_tables()
{
    static SharedTableReads tables(read_udp_table);
    return tables;
}

}  // namespace

SocketOwner SocketOwners::of(Ipv4Endpoint at, Ipv4Endpoint,
                             std::chrono::steady_clock::time_point arrived)
{
    return shared_tables().owner(at, arrived, within);
}

}  // namespace tavro
