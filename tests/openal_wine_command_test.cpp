// SPDX-License-Identifier: MIT
// tavro-openal-wine on real folders: the command copied with two proxies
// (64-bit and 32-bit) into an installed layout of the test's own, and
// game folders holding DLLs of the test's own making (a PE header for the
// machine, then bytes of their own), read back byte for byte afterwards.
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Folder = std::map<std::string, std::string>;  // file name -> what it is

// A DLL's bytes: a PE header for `machine`, then `body`.
std::string pe_file(std::uint16_t machine, const std::string& body)
{
    std::string bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    bytes += std::string("PE\0\0", 4);
    bytes += static_cast<char>(machine & 0xFF);
    bytes += static_cast<char>(machine >> 8);
    bytes += std::string(18, '\0');
    return bytes + body;
}

// What each name in a table stands for.
const std::map<std::string, std::string>& files()
{
    static const std::map<std::string, std::string> all{
        {"GAME64", pe_file(0x8664, "the game's own OpenAL, 64-bit")},
        {"GAME32", pe_file(0x014C, "the game's own OpenAL, 32-bit")},
        {"UPDATED64", pe_file(0x8664, "the game's own OpenAL after an update")},
        {"ARM64", pe_file(0xAA64, "an OpenAL for ARM64")},
        {"PROXY64", pe_file(0x8664, std::string("tavro-openal32 version 9.9\0, 64-bit", 35))},
        {"PROXY32", pe_file(0x014C, std::string("tavro-openal32 version 9.9\0, 32-bit", 35))},
    };
    return all;
}

class OpenALWineCommand : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path bin = root.path() / "usr/bin";
        fs::create_directories(bin);
        fs::copy_file(TAVRO_OPENAL_WINE, bin / "tavro-openal-wine");
        for (const auto& [machine, proxy] : {std::pair{"x86_64", "PROXY64"}, {"i686", "PROXY32"}}) {
            const fs::path folder = root.path() / "usr/lib/tavro-volume/wine" / machine;
            fs::create_directories(folder);
            std::ofstream(folder / "OpenAL32.dll", std::ios::binary) << files().at(proxy);
        }
    }

    static void make(const fs::path& folder, const Folder& content)
    {
        fs::create_directories(folder);
        for (const auto& [name, what] : content)
            std::ofstream(folder / name, std::ios::binary) << files().at(what);
    }

    // What is in `folder`, each file by the name of what it is ("?" for
    // bytes of nobody's).
    static Folder read(const fs::path& folder)
    {
        Folder found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string bytes = file_text(entry.path());
            std::string what = "?";
            for (const auto& [name, known] : files()) {
                if (known == bytes)
                    what = name;
            }
            found[entry.path().filename().string()] = what;
        }
        return found;
    }

    // Runs the command (through `wrapper` where given) and gives its
    // status; what it said is in `said`.
    int run(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper = {})
    {
        std::vector<std::string> argv = wrapper;
        argv.push_back((root.path() / "usr/bin/tavro-openal-wine").string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        test_process::Options options;
        options.output_path = (root.path() / "said.txt").string();
        const pid_t pid = test_process::spawn(argv, options);
        const auto status = test_process::wait_exit(pid, 20s);
        said = file_text(root.path() / "said.txt");
        return status.value_or(-1);
    }

    TempDir root;
    std::string said;
};

// Each folder state and command: the status, one line said, and what is
// on disk afterwards, the game's own DLL byte for byte.
struct FolderRow {
    const char* name;
    Folder before;
    const char* command;
    int status;
    Folder after;
    const char* says;  // a part of the line said
};

class FolderStates : public OpenALWineCommand, public testing::WithParamInterface<FolderRow> {};

TEST_P(FolderStates, EachCommandLeavesTheFolderWhole)
{
    const FolderRow& row = GetParam();
    const fs::path game = root.path() / "game";
    make(game, row.before);
    EXPECT_EQ(run({row.command, game.string()}), row.status) << said;
    EXPECT_EQ(read(game), row.after);
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

const Folder INSTALLED{{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"}};

INSTANTIATE_TEST_SUITE_P(
    , FolderStates,
    testing::Values(
        FolderRow{"FreshInstall", {{"OpenAL32.dll", "GAME64"}}, "install", 0, INSTALLED,
                  "ours (tavro-openal32 9.9, 64-bit)"},
        FolderRow{"Fresh32BitInLowerCase", {{"openal32.dll", "GAME32"}}, "install", 0,
                  {{"openal32.dll", "PROXY32"}, {"OpenAL32_original.dll", "GAME32"}},
                  "ours (tavro-openal32 9.9, 32-bit)"},
        FolderRow{"InstalledTwice", INSTALLED, "install", 0, INSTALLED, "already in place"},
        FolderRow{"Uninstall", INSTALLED, "uninstall", 0, {{"OpenAL32.dll", "GAME64"}},
                  "the game's own (64-bit), put back"},
        FolderRow{"UninstallWithNothingOfOurs", {{"OpenAL32.dll", "GAME64"}}, "uninstall", 0,
                  {{"OpenAL32.dll", "GAME64"}}, "nothing of ours"},
        FolderRow{"StatusInstalled", INSTALLED, "status", 0, INSTALLED,
                  "ours (tavro-openal32 9.9, 64-bit), the game's own kept as OpenAL32_original.dll"},
        FolderRow{"StatusOriginal", {{"OpenAL32.dll", "GAME64"}}, "status", 0,
                  {{"OpenAL32.dll", "GAME64"}}, "the game's own (64-bit)"},
        FolderRow{"StatusNone", {}, "status", 0, {}, "OpenAL32.dll: none"},
        // An update of the game put its new DLL over ours: noticed, and
        // install keeps the new one, not the earlier.
        FolderRow{"StatusAfterAnUpdate",
                  {{"OpenAL32.dll", "UPDATED64"}, {"OpenAL32_original.dll", "GAME64"}}, "status", 0,
                  {{"OpenAL32.dll", "UPDATED64"}, {"OpenAL32_original.dll", "GAME64"}},
                  "install again"},
        FolderRow{"InstallAfterAnUpdate",
                  {{"OpenAL32.dll", "UPDATED64"}, {"OpenAL32_original.dll", "GAME64"}}, "install", 0,
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "UPDATED64"}}, "ours"},
        FolderRow{"NoDll", {{"game.exe", "GAME64"}}, "install", 1, {{"game.exe", "GAME64"}},
                  "no OpenAL32.dll in"},
        FolderRow{"Arm64Dll", {{"OpenAL32.dll", "ARM64"}}, "install", 1,
                  {{"OpenAL32.dll", "ARM64"}}, "for another machine: no proxy for it"},
        FolderRow{"OursWithoutTheGamesOwn", {{"OpenAL32.dll", "PROXY64"}}, "install", 1,
                  {{"OpenAL32.dll", "PROXY64"}}, "unexpected"}),
    CaseName());

// A folder the user can't write to (here made read-only by a mount of its
// own, which holds for root too): refused in one line, nothing touched.
TEST_F(OpenALWineCommand, ReadOnlyFolderIsRefusedUntouched)
{
    const fs::path game = root.path() / "game";
    make(game, {{"OpenAL32.dll", "GAME64"}});
    const int status = run({"install", game.string()},
                           {"unshare", "--mount", "sh", "-c",
                            "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", game.string()});
    if (said.find("unshare") == 0 || said.find("mount:") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << said;
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("can't write in"), std::string::npos) << said;
    EXPECT_EQ(read(game), (Folder{{"OpenAL32.dll", "GAME64"}}));
}

// A Wine prefix with an OpenAL DLL in both system folders: each gets the
// proxy for its machine, and uninstall puts both back.
TEST_F(OpenALWineCommand, PrefixGetsAProxyInEachSystemFolder)
{
    const fs::path prefix = root.path() / "prefix";
    const fs::path system32 = prefix / "drive_c/windows/system32";
    const fs::path syswow64 = prefix / "drive_c/windows/syswow64";
    make(system32, {{"OpenAL32.dll", "GAME64"}});
    make(syswow64, {{"OpenAL32.dll", "GAME32"}});
    EXPECT_EQ(run({"install", "--prefix", prefix.string()}), 0) << said;
    EXPECT_EQ(read(system32), INSTALLED);
    EXPECT_EQ(read(syswow64),
              (Folder{{"OpenAL32.dll", "PROXY32"}, {"OpenAL32_original.dll", "GAME32"}}));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_EQ(run({"uninstall", "--prefix", prefix.string()}), 0) << said;
    EXPECT_EQ(read(system32), (Folder{{"OpenAL32.dll", "GAME64"}}));
    EXPECT_EQ(read(syswow64), (Folder{{"OpenAL32.dll", "GAME32"}}));
}

TEST_F(OpenALWineCommand, PrefixWithoutAnOpenALDllIsRefused)
{
    const fs::path prefix = root.path() / "prefix";
    make(prefix / "drive_c/windows/system32", {});
    EXPECT_EQ(run({"install", "--prefix", prefix.string()}), 1) << said;
    EXPECT_NE(said.find("no OpenAL32.dll in"), std::string::npos) << said;
}

}  // namespace
