// SPDX-License-Identifier: MIT
// tavro-openal-wine on real folders: the command copied with two proxies
// (64-bit and 32-bit) into an installed layout of the test's own, and
// game folders holding DLLs of the test's own making (a PE header for the
// machine, then bytes of their own), read back byte for byte afterwards,
// with what kind of file each name is and its mode.
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// File name -> what it is: a name of files(), "?" for bytes of nobody's,
// "->TARGET" for a link, "FIFO", "FOLDER".
using Folder = std::map<std::string, std::string>;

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
        {"NOTES", "a player's own notes, not a DLL\n"},
        // The game's own with bytes after its end: not the same file.
        {"GAME64_LONGER", pe_file(0x8664, "the game's own OpenAL, 64-bit, and more")},
        // Two of one size that differ only past their first 64 KiB.
        {"BIG_A", pe_file(0x8664, std::string(100 * 1024, 'x') + "A")},
        {"BIG_B", pe_file(0x8664, std::string(100 * 1024, 'x') + "B")},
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
        for (const auto& [name, what] : content) {
            if (what.rfind("->", 0) == 0)
                fs::create_symlink(what.substr(2), folder / name);
            else if (what == "FIFO")
                ::mkfifo((folder / name).c_str(), 0644);
            else if (what == "FOLDER")
                fs::create_directory(folder / name);
            else
                std::ofstream(folder / name, std::ios::binary) << files().at(what);
        }
    }

    // What is in `folder`, each name by what it is.
    static Folder read(const fs::path& folder)
    {
        Folder found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_symlink()) {
                found[name] = "->" + fs::read_symlink(entry.path()).string();
                continue;
            }
            if (entry.is_fifo() || entry.is_directory()) {
                found[name] = entry.is_fifo() ? "FIFO" : "FOLDER";
                continue;
            }
            const std::string bytes = file_text(entry.path());
            std::string what = "?";
            for (const auto& [known_name, known] : files()) {
                if (known == bytes)
                    what = known_name;
            }
            found[name] = what;
        }
        return found;
    }

    // Each name with what it is, its mode and its owner: a refusal leaves
    // all of them as they were.
    static std::map<std::string, std::string> snapshot(const fs::path& folder)
    {
        std::map<std::string, std::string> all;
        for (const auto& [name, what] : read(folder)) {
            struct stat file;
            ::lstat((folder / name).c_str(), &file);
            all[name] = what + " mode " + std::to_string(file.st_mode) + " owner " +
                        std::to_string(file.st_uid);
        }
        return all;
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
    const auto before = snapshot(game);
    EXPECT_EQ(run({row.command, game.string()}), row.status) << said;
    EXPECT_EQ(read(game), row.after);
    // A refusal, and a look, touch nothing: names, bytes, kinds, modes.
    if (row.status != 0 || std::string_view(row.command) == "status") {
        EXPECT_EQ(snapshot(game), before);
    }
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
        // An update of the game put its DLL over ours: noticed. Where the
        // kept one holds the same bytes, install puts ours in front again;
        // an earlier, different one is never deleted by us.
        FolderRow{"StatusAfterAnUpdate",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64"}}, "status", 0,
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64"}},
                  "install again"},
        FolderRow{"InstallAfterAnUpdate",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64"}}, "install", 0,
                  INSTALLED, "ours"},
        FolderRow{"UninstallAfterAnUpdateCantPutBack",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64"}}, "uninstall",
                  1, {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64"}},
                  "install again"},
        FolderRow{"InstallAfterAnUpdateWithANewDll",
                  {{"OpenAL32.dll", "UPDATED64"}, {"OpenAL32_original.dll", "GAME64"}}, "install",
                  1, {{"OpenAL32.dll", "UPDATED64"}, {"OpenAL32_original.dll", "GAME64"}},
                  "holds an earlier one: delete that one"},
        FolderRow{"NoDll", {{"game.exe", "GAME64"}}, "install", 1, {{"game.exe", "GAME64"}},
                  "no OpenAL32.dll in"},
        FolderRow{"Arm64Dll", {{"OpenAL32.dll", "ARM64"}}, "install", 1,
                  {{"OpenAL32.dll", "ARM64"}}, "for another machine: no proxy for it"},
        FolderRow{"OursWithoutTheGamesOwn", {{"OpenAL32.dll", "PROXY64"}}, "install", 1,
                  {{"OpenAL32.dll", "PROXY64"}}, "without the game's own beside it: restore"},
        // Two installs at once once left both names the proxy: the game's
        // own is lost, and nothing says otherwise.
        FolderRow{"BothNamesTheProxy",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "PROXY64"}}, "uninstall",
                  1, {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "PROXY64"}},
                  "without the game's own beside it: restore"},
        // A file that isn't ours under the kept name: never written over.
        FolderRow{"KeptNameHoldsAPlayersFile",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "NOTES"}}, "install", 1,
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "NOTES"}},
                  "isn't the game's kept DLL (not a 64-bit DLL), so not ours to replace"},
        FolderRow{"KeptNameHoldsADllOfAnotherMachine",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME32"}}, "install", 1,
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME32"}},
                  "move it away, then install"},
        FolderRow{"UninstallLeavesAPlayersFile",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "NOTES"}}, "uninstall", 0,
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "NOTES"}},
                  "nothing of ours"},
        // A copy of ours under the kept name is ours to replace.
        FolderRow{"StrayCopyOfOursInstall",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "PROXY64"}}, "install", 0,
                  INSTALLED, "ours (tavro-openal32 9.9, 64-bit)"},
        FolderRow{"StrayCopyOfOursUninstall",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "PROXY64"}}, "uninstall",
                  0, {{"OpenAL32.dll", "GAME64"}}, "the copy of ours taken out"},
        // Only the kept DLL left (the proxy deleted by hand): uninstall
        // puts it back.
        FolderRow{"OnlyTheKeptOneStatus", {{"OpenAL32_original.dll", "GAME64"}}, "status", 0,
                  {{"OpenAL32_original.dll", "GAME64"}}, "uninstall puts it back"},
        FolderRow{"OnlyTheKeptOneUninstall", {{"OpenAL32_original.dll", "GAME64"}}, "uninstall", 0,
                  {{"OpenAL32.dll", "GAME64"}}, "put back"},
        // Links: never written through; the game's link kept as it was.
        FolderRow{"LinkToTheKeptName",
                  {{"OpenAL32.dll", "->OpenAL32_original.dll"}, {"OpenAL32_original.dll", "GAME64"}},
                  "install", 1,
                  {{"OpenAL32.dll", "->OpenAL32_original.dll"}, {"OpenAL32_original.dll", "GAME64"}},
                  "a link within the folder"},
        FolderRow{"LinkToTheGamesDllInstall",
                  {{"OpenAL32.dll", "->soft_oal.dll"}, {"soft_oal.dll", "GAME64"}}, "install", 0,
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "->soft_oal.dll"},
                   {"soft_oal.dll", "GAME64"}},
                  "ours (tavro-openal32 9.9, 64-bit)"},
        FolderRow{"LinkToTheGamesDllUninstall",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "->soft_oal.dll"},
                   {"soft_oal.dll", "GAME64"}},
                  "uninstall", 0, {{"OpenAL32.dll", "->soft_oal.dll"}, {"soft_oal.dll", "GAME64"}},
                  "a link to soft_oal.dll), put back"},
        // Files of other kinds answer at once, in one line.
        FolderRow{"FifoStatus", {{"OpenAL32.dll", "FIFO"}}, "status", 1, {{"OpenAL32.dll", "FIFO"}},
                  "a FIFO, not a DLL"},
        FolderRow{"FifoInstall", {{"OpenAL32.dll", "FIFO"}}, "install", 1,
                  {{"OpenAL32.dll", "FIFO"}}, "a FIFO, not a DLL"},
        FolderRow{"FifoUninstall", {{"OpenAL32.dll", "FIFO"}}, "uninstall", 1,
                  {{"OpenAL32.dll", "FIFO"}}, "a FIFO, not a DLL"},
        FolderRow{"FifoUnderTheKeptName",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "FIFO"}}, "uninstall", 1,
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "FIFO"}}, "a FIFO"},
        FolderRow{"FolderInstall", {{"OpenAL32.dll", "FOLDER"}}, "install", 1,
                  {{"OpenAL32.dll", "FOLDER"}}, "a folder"},
        FolderRow{"LinkToAFolder", {{"OpenAL32.dll", "->sub"}, {"sub", "FOLDER"}}, "status", 1,
                  {{"OpenAL32.dll", "->sub"}, {"sub", "FOLDER"}}, "a folder"},
        FolderRow{"LinkToNothing", {{"OpenAL32.dll", "->gone.dll"}}, "install", 1,
                  {{"OpenAL32.dll", "->gone.dll"}}, "a link to nothing"},
        FolderRow{"TwoOfANameDifferingInCase",
                  {{"OpenAL32.dll", "GAME64"}, {"openal32.dll", "GAME64"}}, "install", 1,
                  {{"OpenAL32.dll", "GAME64"}, {"openal32.dll", "GAME64"}}, "differ only in case"},
        // What an interrupted run left: named, and taken out only where
        // its bytes are found elsewhere in the folder.
        FolderRow{"LeftoverStatus",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32_original.dll.new", "GAME64"}},
                  "status", 0,
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32_original.dll.new", "GAME64"}},
                  ".tavro-OpenAL32_original.dll.new left by an interrupted run (install or "
                  "uninstall takes it out)"},
        FolderRow{"LeftoverTakenOutByUninstall",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32_original.dll.new", "GAME64"},
                   {".tavro-OpenAL32.dll.new-12", "PROXY64"}},
                  "uninstall", 0, {{"OpenAL32.dll", "GAME64"}}, "put back"},
        FolderRow{"LeftoverHoldingTheOnlyCopyIsKept",
                  {{"OpenAL32.dll", "GAME64"}, {".tavro-OpenAL32_original.dll.new", "UPDATED64"}},
                  "install", 0,
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32_original.dll.new", "UPDATED64"}},
                  "holding what is found nowhere else in the folder: kept"},
        // A run killed while it copied the proxy: its file is ours whatever
        // it holds, once that run is gone (no process has this number).
        FolderRow{"KilledCopyStatus",
                  {{"OpenAL32.dll", "GAME64"}, {".tavro-OpenAL32.dll.new-4194305", "NOTES"}},
                  "status", 0,
                  {{"OpenAL32.dll", "GAME64"}, {".tavro-OpenAL32.dll.new-4194305", "NOTES"}},
                  ".tavro-OpenAL32.dll.new-4194305 left by an interrupted run (install or "
                  "uninstall takes it out)"},
        FolderRow{"KilledCopyTakenOutByInstall",
                  {{"OpenAL32.dll", "GAME64"}, {".tavro-OpenAL32.dll.new-4194305", "NOTES"}},
                  "install", 0, INSTALLED, "ours (tavro-openal32 9.9, 64-bit)"},
        FolderRow{"KilledCopyTakenOutByUninstall",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32.dll.new-4194305", "NOTES"}},
                  "uninstall", 0, {{"OpenAL32.dll", "GAME64"}}, "put back"},
        FolderRow{"KilledCopyTakenOutWhereNothingElseIsToDo",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32.dll.new-4194305", "NOTES"}},
                  "install", 0, INSTALLED, "already in place"},
        // Spare leftovers go at an install with nothing else to do too.
        FolderRow{"InstallTidiesSpareLeftovers",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "GAME64"},
                   {".tavro-OpenAL32_original.dll.new", "GAME64"}},
                  "install", 0, INSTALLED, "already in place"},
        // A link that loops is a link to nothing, not an error of the disk.
        FolderRow{"LinkLoop", {{"OpenAL32.dll", "->OpenAL32.dll"}}, "status", 1,
                  {{"OpenAL32.dll", "->OpenAL32.dll"}}, "a link to nothing"},
        // Files compared whole, sizes first.
        FolderRow{"KeptOneIsTheStartOfTheDll",
                  {{"OpenAL32.dll", "GAME64_LONGER"}, {"OpenAL32_original.dll", "GAME64"}},
                  "install", 1,
                  {{"OpenAL32.dll", "GAME64_LONGER"}, {"OpenAL32_original.dll", "GAME64"}},
                  "holds an earlier one: delete that one"},
        FolderRow{"DllIsTheStartOfTheKeptOne",
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64_LONGER"}},
                  "install", 1,
                  {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64_LONGER"}},
                  "holds an earlier one: delete that one"},
        FolderRow{"DllsDifferingPastTheirFirst64KiB",
                  {{"OpenAL32.dll", "BIG_B"}, {"OpenAL32_original.dll", "BIG_A"}}, "install", 1,
                  {{"OpenAL32.dll", "BIG_B"}, {"OpenAL32_original.dll", "BIG_A"}},
                  "holds an earlier one: delete that one"},
        // The proxy beside a file of the player's under the kept name:
        // uninstall can't put the game's own back, and says so.
        FolderRow{"UninstallOursBesideAPlayersFile",
                  {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "NOTES"}}, "uninstall",
                  1, {{"OpenAL32.dll", "PROXY64"}, {"OpenAL32_original.dll", "NOTES"}},
                  "isn't a 64-bit DLL: the game's own is lost"}),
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

// A huge file under the DLL's name costs no more than a small one: only
// its header is read (a whole read would pass the memory limit set here).
TEST_F(OpenALWineCommand, HugeDllIsReadOnlyAsFarAsItsHeader)
{
    const fs::path game = root.path() / "game";
    make(game, {{"OpenAL32.dll", "GAME64"}});
    fs::resize_file(game / "OpenAL32.dll", std::uintmax_t{6} << 30);
    EXPECT_EQ(run({"status", game.string()},
                  {"sh", "-c", "ulimit -v 400000 && exec \"$@\"", "sh"}),
              0)
        << said;
    EXPECT_NE(said.find("the game's own (64-bit)"), std::string::npos) << said;
}

// Two equal files too large to be a game's DLL (sparse, 100 MiB) are
// never read to be compared: not the same, without a read of either.
TEST_F(OpenALWineCommand, HugeEqualFilesAreNotComparedByTheirBytes)
{
    const fs::path game = root.path() / "game";
    make(game, {{"OpenAL32.dll", "GAME64"}, {"OpenAL32_original.dll", "GAME64"}});
    for (const char* name : {"OpenAL32.dll", "OpenAL32_original.dll"})
        fs::resize_file(game / name, std::uintmax_t{100} << 20);
    EXPECT_EQ(run({"status", game.string()}), 0) << said;
    EXPECT_NE(said.find("holds an earlier one"), std::string::npos) << said;
}

// A file made under the DLL's name between uninstall's look and its rename
// (held up here by strace for half a second) is never written over.
TEST_F(OpenALWineCommand, DllMadeSinceTheLookIsNeverWrittenOver)
{
    const fs::path game = root.path() / "game";
    make(game, {{"OpenAL32_original.dll", "GAME64"}});
    test_process::Options options;
    options.output_path = (root.path() / "said.txt").string();
    const pid_t pid = test_process::spawn(
        {"strace", "-f", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
         "inject=renameat2:delay_enter=500000", (root.path() / "usr/bin/tavro-openal-wine").string(),
         "uninstall", game.string()},
        options);
    std::this_thread::sleep_for(200ms);
    std::ofstream(game / "OpenAL32.dll", std::ios::binary) << files().at("NOTES");
    EXPECT_EQ(test_process::wait_exit(pid, 20s), 1) << file_text(options.output_path);
    EXPECT_EQ(read(game), (Folder{{"OpenAL32.dll", "NOTES"}, {"OpenAL32_original.dll", "GAME64"}}));
}

// A run killed while it copies the proxy (strace sends the kill at the
// copy) leaves its file: status names it as ours, changing nothing, and
// the next install takes it out by itself.
TEST_F(OpenALWineCommand, RunKilledDuringTheCopyLeavesNothingTheNextRunKeeps)
{
    const fs::path game = root.path() / "game";
    make(game, {{"OpenAL32.dll", "GAME64"}});
    run({"install", game.string()},
        {"strace", "-f", "-o", "/dev/null", "-e", "trace=sendfile,copy_file_range,write", "-e",
         "inject=sendfile,copy_file_range:signal=KILL"});
    const Folder left = read(game);
    ASSERT_EQ(left.size(), 2u) << testing::PrintToString(left);
    ASSERT_EQ(left.at("OpenAL32.dll"), "GAME64");
    const std::string leftover = left.begin()->first;  // a dot sorts first
    ASSERT_EQ(leftover.rfind(".tavro-OpenAL32.dll.new-", 0), 0u) << testing::PrintToString(left);
    EXPECT_EQ(run({"status", game.string()}), 0) << said;
    EXPECT_NE(said.find(leftover + " left by an interrupted run (install or uninstall takes it out)"),
              std::string::npos)
        << said;
    EXPECT_EQ(read(game), left);
    EXPECT_EQ(run({"install", game.string()}), 0) << said;
    EXPECT_EQ(read(game), INSTALLED);
}

// A failure in one system folder is not hidden by a success in the other.
TEST_F(OpenALWineCommand, PrefixFailsWhereEitherFolderFails)
{
    const fs::path prefix = root.path() / "prefix";
    const fs::path system32 = prefix / "drive_c/windows/system32";
    const fs::path syswow64 = prefix / "drive_c/windows/syswow64";
    make(system32, {{"OpenAL32.dll", "FIFO"}});
    make(syswow64, {{"OpenAL32.dll", "GAME32"}});
    EXPECT_EQ(run({"install", "--prefix", prefix.string()}), 1) << said;
    EXPECT_EQ(read(system32), (Folder{{"OpenAL32.dll", "FIFO"}}));
    EXPECT_EQ(read(syswow64),
              (Folder{{"OpenAL32.dll", "PROXY32"}, {"OpenAL32_original.dll", "GAME32"}}));
}

// Pointed at a game's top folder, as Steam shows it: each OpenAL32.dll
// below, up to 4 levels down (4 included), in any case; never one in a
// Wine prefix's own Windows (in any case), through a link, or deeper.
TEST_F(OpenALWineCommand, FindsEachDllBelowTheGamesTopFolder)
{
    const fs::path top = root.path() / "steamapps/common/Game";
    make(top / "Binaries/Win64", {{"OpenAL32.dll", "GAME64"}});
    make(top / "bin/x86", {{"openal32.dll", "GAME32"}});
    make(top / "w/x/y/z", {{"OpenAL32.dll", "GAME64"}});
    make(top / "a/b/c/d/e", {{"OpenAL32.dll", "GAME64"}});
    make(top / "pfx/drive_c/windows/system32", {{"OpenAL32.dll", "GAME64"}});
    make(top / "pfx2/drive_c/Windows/system32", {{"OpenAL32.dll", "GAME64"}});
    make(root.path() / "elsewhere", {{"OpenAL32.dll", "GAME64"}});
    fs::create_symlink(root.path() / "elsewhere", top / "linked");
    EXPECT_EQ(run({"install", top.string()}), 0) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    EXPECT_EQ(read(top / "Binaries/Win64"), INSTALLED);
    EXPECT_EQ(read(top / "w/x/y/z"), INSTALLED);
    EXPECT_EQ(read(top / "bin/x86"),
              (Folder{{"openal32.dll", "PROXY32"}, {"OpenAL32_original.dll", "GAME32"}}));
    for (const fs::path& untouched :
         {top / "a/b/c/d/e", top / "pfx/drive_c/windows/system32",
          top / "pfx2/drive_c/Windows/system32", root.path() / "elsewhere"})
        EXPECT_EQ(read(untouched), (Folder{{"OpenAL32.dll", "GAME64"}})) << untouched;
    EXPECT_EQ(run({"status", top.string()}), 0) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    EXPECT_EQ(run({"uninstall", top.string()}), 0) << said;
    EXPECT_EQ(read(top / "Binaries/Win64"), (Folder{{"OpenAL32.dll", "GAME64"}}));
    EXPECT_EQ(read(top / "w/x/y/z"), (Folder{{"OpenAL32.dll", "GAME64"}}));
    EXPECT_EQ(read(top / "bin/x86"), (Folder{{"openal32.dll", "GAME32"}}));
}

// What an interrupted uninstall left below a top folder (only the kept
// DLL) is found, and put back; a folder under the DLL's name at the top is
// searched below as any other.
TEST_F(OpenALWineCommand, OnlyTheKeptDllAndAFolderNamedLikeTheDllAreSearched)
{
    const fs::path top = root.path() / "common/Game";
    make(top / "bin", {{"OpenAL32_original.dll", "GAME64"}});
    make(top / "OpenAL32.dll/x64", {{"OpenAL32.dll", "GAME64"}});
    EXPECT_EQ(run({"status", top.string()}), 0) << said;
    EXPECT_NE(said.find("uninstall puts it back"), std::string::npos) << said;
    EXPECT_EQ(run({"uninstall", top.string()}), 0) << said;
    EXPECT_EQ(read(top / "bin"), (Folder{{"OpenAL32.dll", "GAME64"}}));
    EXPECT_EQ(run({"install", top.string()}), 0) << said;
    EXPECT_EQ(read(top / "bin"), INSTALLED);
    EXPECT_EQ(read(top / "OpenAL32.dll/x64"), INSTALLED);
}

// More than 4 below one folder is more likely the wrong folder (a whole
// Steam library): install and uninstall list them and change nothing.
TEST_F(OpenALWineCommand, MoreThanFourBelowAreListedNotChanged)
{
    const fs::path four = root.path() / "four";
    for (const char* game : {"a", "b", "c", "d"})
        make(four / game, {{"OpenAL32.dll", "GAME64"}});
    EXPECT_EQ(run({"install", four.string()}), 0) << said;
    for (const char* game : {"a", "b", "c", "d"})
        EXPECT_EQ(read(four / game), INSTALLED) << "four below are changed";

    const fs::path top = root.path() / "common";
    for (const char* game : {"a", "b", "c", "d", "e"})
        make(top / game, {{"OpenAL32.dll", "GAME64"}});
    EXPECT_EQ(run({"install", top.string()}), 1) << said;
    EXPECT_NE(said.find("5 OpenAL32.dll below"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 6) << said;
    for (const char* game : {"a", "b", "c", "d", "e"})
        EXPECT_EQ(read(top / game), (Folder{{"OpenAL32.dll", "GAME64"}}));
    EXPECT_EQ(run({"status", top.string()}), 0) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 5) << said;
}

// Several runs at once on one folder (a launcher's script run twice, a
// double click), in every mix of commands: the game's own DLL is whole
// afterwards in every trial, and the folder in one of its two states.
TEST_F(OpenALWineCommand, RunsAtOnceNeverLoseTheGamesDll)
{
    const std::vector<std::vector<std::string>> mixes{
        {"install", "install"},
        {"install", "install", "install"},
        {"install", "uninstall", "status"},
        {"uninstall", "install", "uninstall"},
        {"install", "install", "uninstall", "status", "install"}};
    const Folder original{{"OpenAL32.dll", "GAME64"}};
    int lost = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const fs::path game = root.path() / ("game" + std::to_string(trial));
        make(game, trial % 2 ? INSTALLED : original);
        std::vector<std::pair<pid_t, fs::path>> runs;
        for (const std::string& command : mixes[static_cast<std::size_t>(trial) % mixes.size()]) {
            test_process::Options options;
            options.output_path =
                (root.path() / ("said-" + std::to_string(trial) + "-" + std::to_string(runs.size())))
                    .string();
            runs.emplace_back(test_process::spawn({(root.path() / "usr/bin/tavro-openal-wine").string(),
                                                   command, game.string()},
                                                  options),
                              options.output_path);
        }
        // Each run waits for the one before it and then does its part:
        // every one ends well, in one line of its own.
        for (const auto& [pid, output] : runs) {
            const auto status = test_process::wait_exit(pid, 20s);
            const std::string run_said = file_text(output);
            EXPECT_EQ(status, 0) << "trial " << trial << ": " << run_said;
            EXPECT_EQ(std::count(run_said.begin(), run_said.end(), '\n'), 1)
                << "trial " << trial << ": " << run_said;
        }
        const Folder after = read(game);
        if (after != original && after != INSTALLED) {
            ++lost;
            ADD_FAILURE() << "trial " << trial << ": " << testing::PrintToString(after);
        }
    }
    EXPECT_EQ(lost, 0);
}

// A lock on the folder held by another program (here a plain one, as any
// program that can read the folder may take): a run waits for it, never
// changing the folder meanwhile, and does its part once it is let go. A
// change waits for a look in progress, and a look for a change.
struct LockRow {
    const char* name;
    bool holder_exclusive;
    const char* command;
    Folder after;
};

class HeldLock : public OpenALWineCommand, public testing::WithParamInterface<LockRow> {
protected:
    // A program holding the folder's lock until stopped.
    pid_t hold(const fs::path& folder, bool exclusive)
    {
        test_process::Options options;
        options.output_path = (root.path() / "holder.txt").string();
        const pid_t holder = test_process::spawn(
            {"python3", "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX if sys.argv[2] == 'x' else fcntl.LOCK_SH)\n"
             "print('held', flush=True)\n"
             "time.sleep(600)\n",
             folder.string(), exclusive ? "x" : "s"},
            options);
        EXPECT_TRUE(wait_until([&] { return file_text(options.output_path) == "held\n"; }));
        return holder;
    }
};

TEST_P(HeldLock, IsWaitedForAndTheRunDoesItsPartAfter)
{
    const fs::path game = root.path() / "game";
    make(game, INSTALLED);
    const auto before = snapshot(game);
    const pid_t holder = hold(game, GetParam().holder_exclusive);
    test_process::Options options;
    options.output_path = (root.path() / "said.txt").string();
    const pid_t pid = test_process::spawn(
        {(root.path() / "usr/bin/tavro-openal-wine").string(), GetParam().command, game.string()},
        options);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(test_process::wait_exit(pid, 0s).has_value())
        << "ended while the lock was held: " << file_text(options.output_path);
    EXPECT_EQ(snapshot(game), before);
    test_process::stop(holder);
    EXPECT_EQ(test_process::wait_exit(pid, 20s), 0) << file_text(options.output_path);
    EXPECT_EQ(read(game), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    , HeldLock,
    testing::Values(LockRow{"ChangeWaitsForAChange", true, "uninstall", {{"OpenAL32.dll", "GAME64"}}},
                    LockRow{"ChangeWaitsForALook", false, "uninstall", {{"OpenAL32.dll", "GAME64"}}},
                    LockRow{"InstallWaitsForALook", false, "install", INSTALLED},
                    LockRow{"LookWaitsForAChange", true, "status", INSTALLED}),
    CaseName());

// A lock held past the wait (10 s): one line says another program holds
// it and how to see which, and the run ends with 1.
TEST_F(HeldLock, HeldPastTheWaitIsSaidInOneLine)
{
    const fs::path game = root.path() / "game";
    make(game, INSTALLED);
    const pid_t holder = hold(game, true);
    EXPECT_EQ(run({"status", game.string()}), 1) << said;
    test_process::stop(holder);
    EXPECT_NE(said.find(game.string() + ": another program holds a lock on the folder"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("fuser -v " + game.string()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(OpenALWineCommand, PrefixWithoutAnOpenALDllIsRefused)
{
    const fs::path prefix = root.path() / "prefix";
    make(prefix / "drive_c/windows/system32", {});
    EXPECT_EQ(run({"install", "--prefix", prefix.string()}), 1) << said;
    EXPECT_NE(said.find("no OpenAL32.dll in"), std::string::npos) << said;
}

// As a player without root, in folders of their own kinds: the test
// drops to uids of nobody's (setpriv) for these.
class AsAnotherUser : public OpenALWineCommand {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to run the command as another user";
        OpenALWineCommand::SetUp();
        fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_exec |
                                         fs::perms::others_exec);
    }
    std::vector<std::string> as(int uid) const
    {
        const std::string id = std::to_string(uid);
        return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
};

// A folder the player may enter and write but not list: nothing is
// claimed of it, and uninstall can't say nothing of ours is there.
TEST_F(AsAnotherUser, UnlistableFolderIsAnErrorNeverNone)
{
    const fs::path game = root.path() / "game";
    make(game, INSTALLED);
    fs::permissions(game, static_cast<fs::perms>(0733));
    for (const char* command : {"status", "uninstall", "install"}) {
        EXPECT_EQ(run({command, game.string()}, as(65534)), 1) << command << ": " << said;
        EXPECT_NE(said.find("can't read"), std::string::npos) << command << ": " << said;
    }
    fs::permissions(game, fs::perms::owner_all);
    EXPECT_EQ(read(game), INSTALLED);
}

// A folder below the top that the player can't read is named, and the
// run fails: a game in it would keep its own level without a word. The
// others are changed.
TEST_F(AsAnotherUser, UnreadableFolderBelowTheTopIsNamed)
{
    const fs::path top = root.path() / "common/Game";
    make(top / "locked/bin", {{"OpenAL32.dll", "GAME64"}});
    make(top / "open", {{"OpenAL32.dll", "GAME64"}});
    for (const fs::path& folder : {root.path() / "common", top, top / "open"}) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown((top / "open/OpenAL32.dll").c_str(), 65534, 65534), 0);
    fs::permissions(top / "locked", fs::perms::owner_all);
    EXPECT_EQ(run({"install", top.string()}, as(65534)), 1) << said;
    EXPECT_NE(said.find("can't read " + (top / "locked").string()), std::string::npos) << said;
    EXPECT_EQ(read(top / "open"), INSTALLED);
    EXPECT_EQ(run({"status", top.string()}, as(65534)), 1) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

// The last rename refused (a shared folder with the sticky bit, the DLL
// another user's): the folder as it was, nothing of ours left in it.
TEST_F(AsAnotherUser, RefusedLastRenameLeavesTheFolderAsItWas)
{
    const fs::path game = root.path() / "game";
    make(game, {{"OpenAL32.dll", "GAME64"}});
    fs::permissions(game, static_cast<fs::perms>(01777));
    fs::permissions(game / "OpenAL32.dll", static_cast<fs::perms>(0644));
    ASSERT_EQ(::chown((game / "OpenAL32.dll").c_str(), 65534, 65534), 0);
    const auto before = snapshot(game);
    EXPECT_EQ(run({"install", game.string()}, as(65533)), 1) << said;
    EXPECT_NE(said.find("can't put the proxy in place"), std::string::npos) << said;
    EXPECT_EQ(snapshot(game), before);
    EXPECT_EQ(run({"status", game.string()}, as(65533)), 0) << said;
    EXPECT_NE(said.find("the game's own (64-bit)"), std::string::npos) << said;
}

// Keeping the game's DLL fails (it can't be linked, being another user's,
// and its copy is more than the file size limit allows): no temporary file
// of ours stays behind.
TEST_F(AsAnotherUser, FailedKeepLeavesNoTemporaryFile)
{
    const fs::path game = root.path() / "game";
    make(game, {});
    std::ofstream(game / "OpenAL32.dll", std::ios::binary)
        << files().at("GAME64") << std::string(64 * 1024, 'x');
    fs::permissions(game, static_cast<fs::perms>(01777));
    fs::permissions(game / "OpenAL32.dll", static_cast<fs::perms>(0644));
    ASSERT_EQ(::chown((game / "OpenAL32.dll").c_str(), 65534, 65534), 0);
    const auto before = snapshot(game);
    std::vector<std::string> limited = as(65533);
    // The limit's signal ignored, so that the write fails as a full disk's.
    limited.insert(limited.end(), {"sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$@\"", "sh"});
    EXPECT_EQ(run({"install", game.string()}, limited), 1) << said;
    EXPECT_NE(said.find("can't keep the game's own DLL"), std::string::npos) << said;
    EXPECT_EQ(snapshot(game), before);
}

}  // namespace
