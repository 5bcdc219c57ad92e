// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole of a file, byte for byte; empty when it can't be read.
inline std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the program keeps its settings under a given home folder.
inline std::filesystem::path settings_dir_in(const std::filesystem::path& home)
{
    return home / "Library" / "Application Support" / "Tavro Volume";
}
