// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        // A name already taken makes create_directory return false, and another number is tried.
        // After 100 failures the path stays empty.
        for (int attempt = 0; attempt < 100 && root.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("tavro-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                // Leaves the folder to its owner alone, whatever the umask gave it.
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, error);
                root = candidate;
            }
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        // A test may have taken away its own write permission on the folder, which would keep the
        // contents from being removed.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    // A copy's destructor would remove the folder while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};
