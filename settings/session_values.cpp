// SPDX-License-Identifier: MIT
#include "settings/session_values.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Values are a number each: anything longer isn't ours.
constexpr std::streamsize LONGEST = 64;

}  // namespace

std::string session_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !fs::path(runtime).is_absolute())
        return {};
    return (fs::path(runtime) / "tavro-volume").string();
}

std::optional<std::string> read_session_value(const char* name)
{
    const std::string folder = session_folder();
    std::error_code error;
    if (folder.empty() || !fs::is_regular_file(fs::path(folder) / name, error))
        return std::nullopt;
    std::ifstream in(fs::path(folder) / name, std::ios::binary);
    std::string text(static_cast<std::size_t>(LONGEST), '\0');
    in.read(text.data(), LONGEST);
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty() || text.size() == static_cast<std::size_t>(LONGEST))
        return std::nullopt;
    return text;
}

bool write_session_value(const char* name, const std::string& text)
{
    const std::string folder = session_folder();
    if (folder.empty())
        return false;
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    const fs::path file = fs::path(folder) / name;
    // A name of this write's own: two programs writing at once each rename
    // a whole file in.
    std::string staged_name = ".";
    staged_name += name;
    staged_name += '.';
    staged_name += std::to_string(std::random_device()());
    staged_name += ".new";
    const fs::path staged = fs::path(folder) / staged_name;
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        if (!out.flush()) {
            fs::remove(staged, error);
            return false;
        }
    }
    fs::rename(staged, file, error);
    if (error)
        fs::remove(staged, error);
    return !error;
}

}  // namespace tavro
