// SPDX-License-Identifier: MIT
#include "settings/session_values.h"

#include "settings/settings_source.h"
#include "settings/settings_writer.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Values are a number each: anything longer isn't ours.
constexpr std::size_t LONGEST = 63;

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
    if (folder.empty())
        return std::nullopt;
    SettingsBytes found = read_settings_bytes((fs::path(folder) / name).string());
    std::string& text = found.bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (found.source != SettingsSource::regular || text.empty() || text.size() > LONGEST)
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
    return write_settings_file((fs::path(folder) / name).string(), text + "\n") ==
           WriteResult::written;
}

}  // namespace tavro
