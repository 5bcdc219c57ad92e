// SPDX-License-Identifier: MIT
#include "settings/utf8_path.h"

#ifdef _WIN32
#include <windows.h>

namespace tavro {

// Calls the system twice: the first call has no buffer and only counts the wide units, the second
// fills a string of that size. Дмитрий, 14 bytes of UTF-8, becomes 7 units.
std::wstring wide_path(const std::string& utf8)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                             nullptr, 0);
    // A length of 0 means empty input or a failed conversion; both end as an empty string.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              length);
    return wide;
}

std::string utf8_text(const std::wstring& wide)
{
    // Passing the size, not -1, keeps a terminating null out of the count.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                              length, nullptr, nullptr);
    return utf8;
}

}  // namespace tavro
#endif
