// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Paths are UTF-8 text in every room. On Windows they become wide at each
// call to the system, and what the system gives (an environment variable)
// is read wide, so that a folder named outside the ANSI code page (a home
// under Дмитрий, say) is found as it is.
namespace tavro {

#ifdef _WIN32
std::wstring wide_path(const std::string& utf8);
std::string utf8_text(const std::wstring& wide);
#endif

}  // namespace tavro
