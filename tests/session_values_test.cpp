// SPDX-License-Identifier: MIT
// What is kept for the login session, in a runtime folder of the test's
// own: only in a folder of this user's alone, never through a link that
// another user could plant where others may write.
#include "settings/session_values.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class SessionValues : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* before = std::getenv("XDG_RUNTIME_DIR"))
            saved = before;
        fs::create_directory(runtime());
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        use(runtime().string());
    }
    void TearDown() override
    {
        if (saved)
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    static void use(const std::string& runtime_folder)
    {
        ::setenv("XDG_RUNTIME_DIR", runtime_folder.c_str(), 1);
    }
    fs::path runtime() const { return temp.path() / "runtime"; }
    fs::path folder() const { return runtime() / "tavro-volume"; }
    static unsigned mode(const fs::path& path)
    {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    TempDir temp;
    std::optional<std::string> saved;
};

TEST_F(SessionValues, AreKeptInAFolderOfTheUsersAlone)
{
    ASSERT_TRUE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "55.0"));
    EXPECT_EQ(tavro::read_session_value(tavro::LEVEL_BEFORE_MUTE), "55.0");
    EXPECT_EQ(mode(folder()), 0700u);
    // One of ours made more open (by hand, by an older build) is closed.
    fs::permissions(folder(), static_cast<fs::perms>(0755), fs::perm_options::replace);
    ASSERT_TRUE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "60.0"));
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_EQ(tavro::session_folder().refusal, "");
}

// Runtime folders that keep nothing, without a word.
struct RuntimeRow {
    const char* name;
    const char* kind;  // "relative", "link", "open to others", "missing"
};

class RuntimeFolder : public SessionValues, public testing::WithParamInterface<RuntimeRow> {};

TEST_P(RuntimeFolder, KeepsNothing)
{
    const std::string kind = GetParam().kind;
    const fs::path other = temp.path() / "elsewhere";
    fs::create_directory(other);
    if (kind == "relative") {
        ASSERT_EQ(::chdir(temp.path().c_str()), 0);
        use("runtime");
    } else if (kind == "link") {
        fs::create_directory_symlink(runtime(), temp.path() / "runtime-link");
        use((temp.path() / "runtime-link").string());
    } else if (kind == "open to others") {
        fs::permissions(runtime(), static_cast<fs::perms>(01777), fs::perm_options::replace);
    } else {
        use((temp.path() / "none").string());
    }
    EXPECT_FALSE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "55.0"));
    EXPECT_EQ(tavro::read_session_value(tavro::LEVEL_BEFORE_MUTE), std::nullopt);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(tavro::session_folder().refusal, "");
}

INSTANTIATE_TEST_SUITE_P(Table, RuntimeFolder,
                         testing::Values(RuntimeRow{"Relative", "relative"},
                                         RuntimeRow{"ALink", "link"},
                                         RuntimeRow{"OpenToOthers", "open to others"},
                                         RuntimeRow{"Missing", "missing"}),
                         CaseName());

// What another user could plant: a link in the folder's place, to a
// folder of ours, or a file: refused, said, and nothing written there.
TEST_F(SessionValues, APlantedLinkOrFileInTheFoldersPlaceIsRefused)
{
    const fs::path home = temp.path() / "home";
    fs::create_directory(home);
    fs::create_directory_symlink(home, folder());
    EXPECT_FALSE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "55.0"));
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_NE(tavro::session_folder().refusal.find(folder().string() + " isn't a folder of yours alone"),
              std::string::npos);
    fs::remove(folder());
    std::ofstream(folder()) << "a file";
    EXPECT_FALSE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "55.0"));
    EXPECT_EQ(file_text(folder()), "a file");
    EXPECT_NE(tavro::session_folder().refusal, "");
}

// A link in a value's place is never read through, and a write replaces
// the link, leaving what it led to as it was.
TEST_F(SessionValues, AValueIsNeverReadOrWrittenThroughALink)
{
    ASSERT_TRUE(tavro::write_session_value(tavro::NOTIFICATION_ID, "1"));
    const fs::path target = temp.path() / "bashrc";
    std::ofstream(target) << "55.0\n";
    fs::create_symlink(target, folder() / tavro::LEVEL_BEFORE_MUTE);
    EXPECT_EQ(tavro::read_session_value(tavro::LEVEL_BEFORE_MUTE), std::nullopt);
    ASSERT_TRUE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "2"));
    EXPECT_EQ(file_text(target), "55.0\n");
    EXPECT_FALSE(fs::is_symlink(folder() / tavro::LEVEL_BEFORE_MUTE));
    EXPECT_EQ(tavro::read_session_value(tavro::LEVEL_BEFORE_MUTE), "2");
}

// A folder of another user's in its place is refused (run as root, which
// can make one).
TEST_F(SessionValues, AnotherUsersFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a folder of another user's";
    fs::create_directory(folder());
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(tavro::write_session_value(tavro::LEVEL_BEFORE_MUTE, "55.0"));
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_NE(tavro::session_folder().refusal, "");
}

}  // namespace
