// SPDX-License-Identifier: MIT
// Keeping the settings file across a run, without a window: real files in
// a temporary HOME, read at start and written at each save.
#include "settings/settings_keeping.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SettingsKeeping : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* home_before = std::getenv("HOME"))
            saved_home = home_before;
        ::setenv("HOME", home.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("HOME", saved_home.c_str(), 1); }

    fs::path folder() const { return home.path() / "Library/Application Support/Tavro Volume"; }
    fs::path file() const { return folder() / "tavro_openal_volume.ini"; }
    fs::path backup(int n) const
    {
        return file().string() + ".bak" + (n > 0 ? "." + std::to_string(n) : "");
    }
    void write_file(const std::string& bytes) const
    {
        fs::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::vector<std::string> names_in_folder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    double start() { return tavro::load_settings(config, kept); }
    void save(double level) { tavro::save_settings(config, kept, std::nullopt, level); }

    TempDir home;
    std::string saved_home;
    tavro::IniDocument config;
    tavro::SettingsKept kept;
};

TEST_F(SettingsKeeping, FirstStartMakesTheFolderAndTheFirstSaveTheFile)
{
    EXPECT_EQ(start(), 100.0);
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(file()));
    save(40);
    EXPECT_EQ(file_text(file()), "[Window]\n\n[Volume]\nvalue = 40.0\n\n");
}

// A file that can't be read: the run starts at full level, and the file
// goes aside whole, under the first free backup name (every earlier backup
// kept), before the first save replaces it.
struct DamagedRow {
    const char* name;
    std::string bytes;
};

class DamagedFile : public SettingsKeeping, public testing::WithParamInterface<DamagedRow> {};

TEST_P(DamagedFile, IsSetAsideWholeUnderTheNextFreeBackupName)
{
    fs::create_directories(folder());
    std::ofstream(backup(0)) << "first";
    std::ofstream(backup(1)) << "second";
    write_file(GetParam().bytes);
    EXPECT_EQ(start(), 100.0);
    EXPECT_EQ(file_text(file()), GetParam().bytes) << "untouched until the first save";
    save(100);
    EXPECT_EQ(file_text(backup(0)), "first");
    EXPECT_EQ(file_text(backup(1)), "second");
    EXPECT_EQ(file_text(backup(2)), GetParam().bytes);
    EXPECT_EQ(file_text(file()), "[Window]\n\n[Volume]\nvalue = 100.0\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    , DamagedFile,
    testing::Values(
        DamagedRow{"Unparseable", "[Volume]\nvalue = 20\nthis line is no key\n[Window]\nx = 1\ny = 2\n"},
        DamagedRow{"Undecodable", "[Volume]\nvalue = 20 \xFF\xFE\n"},
        DamagedRow{"AboveTheLastCodePoint", "[Volume]\nvalue = \xF4\x90\x80\x80\n"},
        // Good settings, but more than a settings file can need.
        DamagedRow{"JustOverOneMebibyte",
                   "[Volume]\nvalue = 20\n" + std::string((1 << 20) - 19, '#') + "\n"}),
    CaseName());

TEST_F(SettingsKeeping, TwoDamagedStartsInARowKeepBothFiles)
{
    write_file("first damaged\n");
    start();
    save(100);
    write_file("second damaged\n");
    config = {};
    kept = {};
    start();
    save(100);
    EXPECT_EQ(file_text(backup(0)), "first damaged\n");
    EXPECT_EQ(file_text(backup(1)), "second damaged\n");
}

// With every backup name taken there is nowhere to set the damaged file
// aside: it stays as it is, and nothing is stored in its place.
TEST_F(SettingsKeeping, DamagedFileWithEveryBackupNameTakenIsNeverOverwritten)
{
    fs::create_directories(folder());
    for (int n = 0; n < 1000; ++n)
        std::ofstream(backup(n)) << n;
    write_file("damaged\n");
    start();
    save(50);
    save(60);
    EXPECT_EQ(file_text(file()), "damaged\n");
    EXPECT_EQ(file_text(backup(999)), "999");
    EXPECT_EQ(names_in_folder().size(), 1001u);
}

TEST_F(SettingsKeeping, FileWrittenByAnotherProgramSinceTheStartIsReadNotSetAside)
{
    write_file("damaged at start\n");
    start();
    write_file("[Mine]\nkept = yes\n");
    save(0);
    EXPECT_FALSE(fs::exists(backup(0)));
    EXPECT_EQ(file_text(file()), "[Mine]\nkept = yes\n\n[Window]\n\n[Volume]\nvalue = 0.0\n\n");
}

// A backup name taken by a link to nowhere: the damaged bytes never go
// through it to where it points, outside the settings folder.
TEST_F(SettingsKeeping, DanglingLinkAtTheBackupNameIsPassedOver)
{
    const auto elsewhere = home.path() / "elsewhere.ini";
    fs::create_directories(folder());
    fs::create_symlink(elsewhere, backup(0));
    write_file("damaged\n");
    start();
    save(0);
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(backup(0)));
    EXPECT_EQ(file_text(backup(1)), "damaged\n");
    EXPECT_EQ(file_text(file()), "[Window]\n\n[Volume]\nvalue = 0.0\n\n");
}

TEST_F(SettingsKeeping, HugeSparseFileIsDamagedAndSetAsideWhole)
{
    constexpr std::uintmax_t size = std::uintmax_t{8} << 30;  // 8 GiB, no blocks
    write_file("[Volume]\nvalue = 20\n");
    fs::resize_file(file(), size);
    EXPECT_EQ(start(), 100.0);  // would read 8 GiB
    save(0);
    EXPECT_EQ(fs::file_size(backup(0)), size);
    EXPECT_EQ(file_text(file()), "[Window]\n\n[Volume]\nvalue = 0.0\n\n");
}

TEST_F(SettingsKeeping, FailedWriteLeavesTheEarlierFileIntact)
{
    const std::string earlier = "[Volume]\nvalue = 55.0\n\n[Extra]\n" + std::string(200, 'k') +
                                " = 1\n\n";
    write_file(earlier);
    start();
    // A file size limit makes the write fail part-way, as a full disk would.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    save(0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(file_text(file()), earlier);
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"})
        << "no half-written file is left beside it";
}

// A file's permissions are the user's: a save keeps them, on the file
// itself and on the file a link leads to.
TEST_F(SettingsKeeping, SaveKeepsTheFilesPermissions)
{
    const auto kept_file = home.path() / "dotfiles" / "volume.ini";
    fs::create_directories(kept_file.parent_path());
    for (const bool through_a_link : {false, true}) {
        SCOPED_TRACE(through_a_link ? "through a link" : "the file itself");
        fs::remove_all(folder());
        const auto written = through_a_link ? kept_file : file();
        fs::create_directories(folder());
        std::ofstream(written) << "[Volume]\nvalue = 30.0\n";
        if (through_a_link)
            fs::create_symlink(kept_file, file());
        ::chmod(written.c_str(), 0600);
        config = {};
        kept = {};
        EXPECT_EQ(start(), 30.0);
        save(10);
        EXPECT_EQ(file_text(written), "[Volume]\nvalue = 10.0\n\n[Window]\n\n");
        struct stat info {};
        ASSERT_EQ(::stat(written.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(fs::is_symlink(file()), through_a_link);
    }
}

// Settings kept elsewhere and linked in (a dotfiles repository): read and
// written through the link, which stays; a relative link counts from its
// own folder, whatever the program's working folder; a link to nothing yet
// is no file at start, and the save writes where it leads.
struct LinkRow {
    const char* name;
    const char* target;  // as the link says it
    const char* at_start;  // the file there at start; null for none
    double start_level;
    const char* saved;
};

class LinkedFile : public SettingsKeeping, public testing::WithParamInterface<LinkRow> {};

TEST_P(LinkedFile, IsReadAndWrittenThroughKeepingTheLink)
{
    const LinkRow& row = GetParam();
    // Where every row's target lies.
    const auto target = folder().parent_path() / "Sibling" / "volume.ini";
    fs::create_directories(target.parent_path());
    if (row.at_start)
        std::ofstream(target) << row.at_start;
    fs::create_directories(folder());
    fs::create_symlink(std::string(row.target) == "ABSOLUTE" ? target.string() : row.target, file());
    const fs::path working = fs::current_path();
    fs::current_path("/");
    EXPECT_EQ(start(), row.start_level);
    save(0);
    fs::current_path(working);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(file_text(target), row.saved);
}

INSTANTIATE_TEST_SUITE_P(
    , LinkedFile,
    testing::Values(LinkRow{"Absolute", "ABSOLUTE", "[Volume]\nvalue = 30.0\n", 30.0,
                            "[Volume]\nvalue = 0.0\n\n[Window]\n\n"},
                    LinkRow{"RelativeIntoASiblingFolder", "../Sibling/volume.ini",
                            "[Volume]\nvalue = 30.0\n", 30.0,
                            "[Volume]\nvalue = 0.0\n\n[Window]\n\n"},
                    LinkRow{"ToNothingYet", "ABSOLUTE", nullptr, 100.0,
                            "[Window]\n\n[Volume]\nvalue = 0.0\n\n"}),
    CaseName());

// What may sit at the settings path instead of a plain file, there at
// start or made while the program runs (by hand, or by a dotfiles tool):
// never opened (a FIFO would block, a device read without end), moved or
// replaced, and nothing is left beside it; a thing there at start means
// nothing is stored in that run.
enum class When { at_start, after_start };

struct ThingRow {
    const char* name;
    // Makes the thing at `at`, or says why it can't be made here.
    std::string (*make)(const fs::path& at);
    bool through_a_link;
    When when;
};

std::string make_fifo(const fs::path& at)
{
    return ::mkfifo(at.c_str(), 0600) == 0 ? "" : "mkfifo failed";
}

std::string make_socket(const fs::path& at)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || at.string().size() >= sizeof address.sun_path)
        return "no socket";
    at.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);  // the socket's file stays
    return bound ? "" : "bind failed";
}

// A node like /dev/null, but the test's own, in its temporary folder.
std::string make_device(const fs::path& at)
{
    return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0
               ? ""
               : "mknod needs a privilege this run lacks";
}

// A link to a device that reads without end.
std::string link_to_zero(const fs::path& at)
{
    fs::create_symlink("/dev/zero", at);
    return "";
}

std::string make_folder(const fs::path& at)
{
    return fs::create_directories(at / "inside") ? "" : "mkdir failed";
}

class SettingsPathHolds : public SettingsKeeping, public testing::WithParamInterface<ThingRow> {};

TEST_P(SettingsPathHolds, SomethingThatIsNoFileIsLeftAsItWas)
{
    const ThingRow& row = GetParam();
    fs::create_directories(folder());
    const auto make = [&] {
        const auto thing = row.through_a_link ? home.path() / "thing" : file();
        if (std::string why = row.make(thing); !why.empty())
            return why;
        if (row.through_a_link)
            fs::create_symlink(thing, file());
        return std::string();
    };
    if (row.when == When::at_start) {
        if (const std::string why = make(); !why.empty())
            GTEST_SKIP() << why;
    }
    EXPECT_EQ(start(), 100.0);
    if (row.when == When::after_start) {
        save(50);
        ASSERT_TRUE(fs::is_regular_file(file()));
        fs::remove(file());
        if (const std::string why = make(); !why.empty())
            GTEST_SKIP() << why;
    }
    const auto thing = row.through_a_link ? home.path() / "thing" : file();
    const auto kind = fs::status(thing).type();
    save(0);
    save(10);
    EXPECT_EQ(fs::status(thing).type(), kind);
    EXPECT_EQ(fs::is_symlink(file()), row.through_a_link);
    if (row.through_a_link) {
        EXPECT_EQ(fs::read_symlink(file()), thing);
    }
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    , SettingsPathHolds,
    testing::Values(ThingRow{"FifoAtStart", make_fifo, false, When::at_start},
                    ThingRow{"SocketAtStart", make_socket, false, When::at_start},
                    ThingRow{"FolderAtStart", make_folder, false, When::at_start},
                    ThingRow{"LinkToADeviceAtStart", link_to_zero, true, When::at_start},
                    ThingRow{"FifoAfterStart", make_fifo, false, When::after_start},
                    ThingRow{"FolderAfterStart", make_folder, false, When::after_start},
                    ThingRow{"LinkToAFifoAfterStart", make_fifo, true, When::after_start},
                    ThingRow{"LinkToASocketAfterStart", make_socket, true, When::after_start},
                    ThingRow{"LinkToADeviceAfterStart", make_device, true, When::after_start}),
    CaseName());

}  // namespace
