// SPDX-License-Identifier: MIT
#include "tests/support/case_name.h"
#include "tests/support/volume_window_fixture.h"
#include "settings/settings_place.h"

#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace {

using Datagrams = std::vector<std::string>;
using namespace std::chrono_literals;

class SettingsFileTest : public VolumeWindowTest {
protected:
    QTimer* pending_save() const
    {
        return controller->findChild<QTimer*>(QStringLiteral("save_after_id"));
    }
    // Waits for the deferred save to run; generous, as tests may be slow.
    bool wait_for_save() const
    {
        return QTest::qWaitFor([&] { return !pending_save()->isActive(); }, 10000);
    }
    void close_by_request() { root->close(); }

    // Where the program stored the window, as written in the file.
    std::string stored_window_lines() const
    {
        const QPoint corner = root->geometry().topLeft();
        return "x = " + std::to_string(corner.x()) + "\ny = " + std::to_string(corner.y()) + "\n";
    }
};

TEST_F(SettingsFileTest, FirstStartCreatesTheFolderAtOnceAndTheFileAfterTheFirstShow)
{
    std::filesystem::remove_all(home.path() / "Library");
    ASSERT_NO_FATAL_FAILURE(open_window(false));
    EXPECT_TRUE(std::filesystem::is_directory(settings_dir()));
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "construction writes no file";
    EXPECT_EQ(shown(), "100%");

    root->show();
    ASSERT_TRUE(pending_save()->isActive()) << "the first layout asks for a save";
    ASSERT_TRUE(wait_for_save());
    EXPECT_EQ(file_text(settings_file()),
              "[Window]\n" + stored_window_lines() + "\n[Volume]\nvalue = 100.0\n\n");
}

struct LevelRow {
    const char* name;
    const char* stored;
    double level;
    const char* label;
    const char* saved;
};

class StoredLevelAtStart : public SettingsFileTest, public testing::WithParamInterface<LevelRow> {};

TEST_P(StoredLevelAtStart, SetsSliderAndLabelAndIsSavedBack)
{
    write_settings(std::string("[Volume]\nvalue = ") + GetParam().stored + "\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_DOUBLE_EQ(controller->level(), GetParam().level);
    EXPECT_EQ(shown(), GetParam().label);
    close_by_request();
    EXPECT_NE(file_text(settings_file()).find(std::string("value = ") + GetParam().saved + "\n"),
              std::string::npos)
        << file_text(settings_file());
}

INSTANTIATE_TEST_SUITE_P(Table, StoredLevelAtStart,
                         testing::Values(LevelRow{"Above", "150", 100, "100%", "100.0"},
                                         LevelRow{"Below", "-5", 0, "0%", "0.0"},
                                         LevelRow{"NotANumber", "nan", 100, "100%", "100.0"},
                                         LevelRow{"Infinity", "inf", 100, "100%", "100.0"},
                                         LevelRow{"MinusInfinity", "-inf", 0, "0%", "0.0"},
                                         LevelRow{"Words", "abc", 100, "100%", "100.0"},
                                         LevelRow{"Fraction", "37.46", 37.46, "37%", "37.5"},
                                         LevelRow{"ExponentPastInt64", "1e9999999999999999999",
                                                  100, "100%", "100.0"},
                                         LevelRow{"HalfUp", "37.5", 37.5, "38%", "37.5"},
                                         LevelRow{"HalfDown", "36.5", 36.5, "36%", "36.5"}),
                         CaseName());

TEST_F(SettingsFileTest, StoredPositionPlacesTheWindow)
{
    write_settings("[Window]\nX = 40\ny = 50\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(root->geometry().topLeft(), QPoint(40, 50));
    close_by_request();
    EXPECT_EQ(file_text(settings_file()),
              "[Window]\nx = 40\ny = 50\n\n[Volume]\nvalue = 100.0\n\n")
        << "the key written X comes back as x";
}

struct PositionRow {
    const char* name;
    const char* window_section;
};

class UnusablePosition : public SettingsFileTest, public testing::WithParamInterface<PositionRow> {};

TEST_P(UnusablePosition, LeavesTheWindowWhereTheSystemPutsIt)
{
    ASSERT_NO_FATAL_FAILURE(open_window());
    const QPoint unplaced = root->geometry().topLeft();
    write_settings(std::string("[Window]\n") + GetParam().window_section);
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(root->geometry().topLeft(), unplaced);
}

INSTANTIATE_TEST_SUITE_P(Table, UnusablePosition,
                         testing::Values(PositionRow{"XWithoutY", "x = 40\n"},
                                         PositionRow{"HalfPixel", "x = 12.5\ny = 50\n"},
                                         PositionRow{"OffEveryScreen", "x = -30000\ny = -30000\n"},
                                         PositionRow{"FarRight", "x = 90000\ny = 50\n"},
                                         PositionRow{"LargestInt", "x = 2147483647\ny = 2147483647\n"},
                                         PositionRow{"SmallestInt", "x = -2147483648\ny = -2147483648\n"},
                                         PositionRow{"LargestXOnScreenY", "x = 2147483647\ny = 0\n"},
                                         PositionRow{"OnScreenXSmallestY", "x = 0\ny = -2147483648\n"}),
                         CaseName());

TEST_F(SettingsFileTest, PositionPartlyOnScreenIsUsedAsItStands)
{
    write_settings("[Window]\nx = -20\ny = -5\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(root->geometry().topLeft(), QPoint(-20, -5));
}

TEST_F(SettingsFileTest, ExtraSectionsAndKeysSurviveAndCommentsGo)
{
    write_settings("# my note\n[Extra]\nFoo = Bar\n[volume]\nvalue = 40\n[Volume]\nvalue = 30\n"
                   "mine = kept\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(controller->level(), 30.0);
    close_by_request();
    EXPECT_EQ(file_text(settings_file()),
              "[Extra]\nfoo = Bar\n\n[volume]\nvalue = 40\n\n[Volume]\nvalue = 30.0\nmine = kept\n\n"
              "[Window]\n" + stored_window_lines() + "\n");
}

TEST_F(SettingsFileTest, SectionInLowerCaseIsNotTheLevel)
{
    write_settings("[volume]\nvalue = 40\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(controller->level(), 100.0);
    close_by_request();
    EXPECT_EQ(file_text(settings_file()), "[volume]\nvalue = 40\n\n[Window]\n" +
                                              stored_window_lines() + "\n[Volume]\nvalue = 100.0\n\n");
}

TEST_F(SettingsFileTest, BurstOfChangesWritesOnce300MsAfterTheLast)
{
    ASSERT_TRUE(wait_for_save());  // the first show's own save
    std::filesystem::remove(settings_file());
    int saves = 0;
    QObject::connect(pending_save(), &QTimer::timeout, [&] { ++saves; });
    for (int x : {20, 60, 100, 140, 180}) {
        press(x);
        drag(x + 10);
        release(x + 10);
    }
    EXPECT_EQ(pending_save()->interval(), 300);
    EXPECT_EQ(pending_save()->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "nothing is written during the burst";
    ASSERT_TRUE(wait_for_save());
    EXPECT_EQ(saves, 1);
    EXPECT_NE(file_text(settings_file()).find("value = 68.9\n"), std::string::npos)
        << file_text(settings_file());
}

TEST_F(SettingsFileTest, CloseWhileASaveIsPendingWritesOnceAtClose)
{
    ASSERT_TRUE(wait_for_save());
    std::filesystem::remove(settings_file());
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_TRUE(pending_save()->isActive());
    close_by_request();
    EXPECT_FALSE(pending_save()->isActive()) << "close cancels the pending save";
    EXPECT_NE(file_text(settings_file()).find("value = 0.0\n"), std::string::npos);
}

TEST_F(SettingsFileTest, LaterChangeRestartsThePendingSave)
{
    ASSERT_TRUE(wait_for_save());
    QTest::mouseClick(mute, Qt::LeftButton);
    QTest::qWait(200);
    ASSERT_TRUE(pending_save()->isActive());
    QTest::mouseClick(max, Qt::LeftButton);
    // Counted again from the second change, not from the first.
    EXPECT_GT(pending_save()->remainingTime(), 250);
}

TEST_F(SettingsFileTest, FolderRemovedWhileRunningIsMadeAgainAtTheNextSave)
{
    ASSERT_TRUE(wait_for_save());
    std::filesystem::remove_all(home.path() / "Library");
    QTest::mouseClick(mute, Qt::LeftButton);
    close_by_request();
    EXPECT_NE(file_text(settings_file()).find("[Volume]\nvalue = 0.0\n"), std::string::npos);
}

TEST_F(SettingsFileTest, StoredLevelIsWhatTheHandOverSends)
{
    write_settings("[Volume]\nvalue = 40.0\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.4000"});
}

TEST_F(SettingsFileTest, UnwritableFolderLeavesWindowAndDatagramsWorking)
{
    delete root.data();
    std::filesystem::remove_all(home.path() / "Library");
    std::ofstream(home.path() / "Library") << "not a folder";
    ASSERT_NO_FATAL_FAILURE(open_window());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    EXPECT_EQ(shown(), "0%");
    close_by_request();
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "Library"));
    EXPECT_EQ(file_text(home.path() / "Library"), "not a folder");
}

struct DamagedRow {
    const char* name;
    std::string bytes;
};

class DamagedFile : public SettingsFileTest, public testing::WithParamInterface<DamagedRow> {
protected:
    std::filesystem::path backup(int n) const
    {
        return settings_file().string() + ".bak" + (n > 0 ? "." + std::to_string(n) : "");
    }
};

TEST_P(DamagedFile, StartsAtFullLevelAndIsSetAsideBytesIntactBeforeTheFirstSave)
{
    write_settings(GetParam().bytes);
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(controller->level(), 100.0);
    EXPECT_EQ(shown(), "100%");
    close_by_request();
    EXPECT_EQ(file_text(backup(0)), GetParam().bytes);
    EXPECT_EQ(file_text(settings_file()),
              "[Window]\n" + stored_window_lines() + "\n[Volume]\nvalue = 100.0\n\n");
}

TEST_P(DamagedFile, TakesTheNextFreeBackupNameAndKeepsEveryEarlierOne)
{
    std::filesystem::create_directories(settings_dir());
    std::ofstream(backup(0)) << "first";
    std::ofstream(backup(1)) << "second";
    write_settings(GetParam().bytes);
    ASSERT_NO_FATAL_FAILURE(open_window());
    close_by_request();
    EXPECT_EQ(file_text(backup(0)), "first");
    EXPECT_EQ(file_text(backup(1)), "second");
    EXPECT_EQ(file_text(backup(2)), GetParam().bytes);
    EXPECT_NE(file_text(settings_file()).find("value = 100.0\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFile,
    testing::Values(
        DamagedRow{"Unparseable", "[Volume]\nvalue = 20\nthis line is no key\n[Window]\nx = 1\ny = 2\n"},
        DamagedRow{"Undecodable", "[Volume]\nvalue = 20 \xFF\xFE\n"},
        DamagedRow{"AboveTheLastCodePoint", "[Volume]\nvalue = \xF4\x90\x80\x80\n"},
        // Good settings, but more than a settings file can need.
        DamagedRow{"JustOverOneMebibyte",
                   "[Volume]\nvalue = 20\n" + std::string((1 << 20) - 19, '#') + "\n"}),
    CaseName());

TEST_F(SettingsFileTest, TwoDamagedStartsInARowKeepBothFiles)
{
    write_settings("first damaged\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    close_by_request();
    write_settings("second damaged\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    close_by_request();
    EXPECT_EQ(file_text(settings_file().string() + ".bak"), "first damaged\n");
    EXPECT_EQ(file_text(settings_file().string() + ".bak.1"), "second damaged\n");
}

TEST_F(SettingsFileTest, FileWrittenByAnotherProgramSinceTheStartIsReadNotSetAside)
{
    write_settings("damaged at start\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(wait_for_save());  // the first show's save sets it aside
    ASSERT_EQ(file_text(settings_file().string() + ".bak"), "damaged at start\n");

    // Damaged again, and then another program fixes it before the save.
    write_settings("damaged again\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    write_settings("[Mine]\nkept = yes\n");
    QTest::mouseClick(mute, Qt::LeftButton);
    close_by_request();
    EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".bak.1"));
    EXPECT_EQ(file_text(settings_file()),
              "[Mine]\nkept = yes\n\n[Window]\n" + stored_window_lines() +
                  "\n[Volume]\nvalue = 0.0\n\n");
}

TEST_F(SettingsFileTest, FailedWriteLeavesTheEarlierFileIntact)
{
    const std::string earlier = "[Window]\nx = 10\ny = 20\n\n[Volume]\nvalue = 55.0\n\n[Extra]\n" +
                                std::string(200, 'k') + " = 1\n\n";
    write_settings(earlier);
    ASSERT_NO_FATAL_FAILURE(open_window());
    QTest::mouseClick(mute, Qt::LeftButton);
    // A file size limit makes the write fail part-way, as a full disk would.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    close_by_request();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(file_text(settings_file()), earlier);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(settings_dir()))
        ++files;
    EXPECT_EQ(files, 1) << "no half-written file is left beside it";
}

// What may sit at the settings path instead of a plain file. Each must let
// the window start at once; none may lose a byte of what was there.
class SettingsPathHolds : public SettingsFileTest {
protected:
    std::vector<std::string> names_in_folder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(settings_dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Mute, then close: a change and both kinds of save.
    void change_and_close()
    {
        QTest::mouseClick(mute, Qt::LeftButton);
        ASSERT_TRUE(wait_for_save());
        close_by_request();
    }
};

TEST_F(SettingsPathHolds, FifoIsNeverOpenedMovedOrReplaced)
{
    std::filesystem::create_directories(settings_dir());
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(open_window());  // would block in open() forever
    EXPECT_EQ(shown(), "100%");
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"}) << "the window works";
    EXPECT_TRUE(std::filesystem::is_fifo(settings_file()));
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"});
}

TEST_F(SettingsPathHolds, LinkToADeviceIsNeverReadOrReplaced)
{
    std::filesystem::create_directories(settings_dir());
    std::filesystem::create_symlink("/dev/zero", settings_file());
    ASSERT_NO_FATAL_FAILURE(open_window());  // would read without end
    EXPECT_EQ(shown(), "100%");
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_EQ(std::filesystem::read_symlink(settings_file()), "/dev/zero");
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"});
}

TEST_F(SettingsPathHolds, FolderIsLeftAlone)
{
    std::filesystem::create_directories(settings_file() / "inside");
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_TRUE(std::filesystem::is_directory(settings_file() / "inside"));
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"});
}

// What appears at the settings path while the program runs (a link made by
// hand or by a dotfiles tool): every save looks again, and leaves alone
// whatever isn't a regular file.
struct AppearingRow {
    const char* name;
    // Makes the thing at `at`, or says why it can't be made here.
    std::string (*make)(const std::filesystem::path& at);
    bool through_a_link;
};

std::string make_fifo(const std::filesystem::path& at)
{
    return ::mkfifo(at.c_str(), 0600) == 0 ? "" : "mkfifo failed";
}

std::string make_socket(const std::filesystem::path& at)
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
std::string make_device(const std::filesystem::path& at)
{
    return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0
               ? ""
               : "mknod needs a privilege this run lacks";
}

std::string make_folder(const std::filesystem::path& at)
{
    return std::filesystem::create_directory(at) ? "" : "mkdir failed";
}

TEST_F(SettingsPathHolds, SocketIsNeverOpenedMovedOrReplaced)
{
    std::filesystem::create_directories(settings_dir());
    ASSERT_EQ(make_socket(settings_file()), "");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(shown(), "100%");
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"}) << "the window works";
    EXPECT_TRUE(std::filesystem::is_socket(settings_file()));
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"});
}

// A backup name taken by a link to nowhere: the damaged bytes never go
// through it to where it points, outside the settings folder.
TEST_F(SettingsPathHolds, DanglingLinkAtTheBackupNameIsPassedOver)
{
    const auto elsewhere = home.path() / "elsewhere.ini";
    std::filesystem::create_directories(settings_dir());
    std::filesystem::create_symlink(elsewhere, settings_file().string() + ".bak");
    write_settings("damaged\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_TRUE(std::filesystem::is_symlink(settings_file().string() + ".bak"));
    EXPECT_EQ(file_text(settings_file().string() + ".bak.1"), "damaged\n");
    EXPECT_NE(file_text(settings_file()).find("value = 0.0\n"), std::string::npos);
}

class SomethingAppearsAtTheSettingsPath : public SettingsPathHolds,
                                          public testing::WithParamInterface<AppearingRow> {};

TEST_P(SomethingAppearsAtTheSettingsPath, EverySaveLeavesItAsItWas)
{
    const AppearingRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(wait_for_save());
    ASSERT_TRUE(std::filesystem::is_regular_file(settings_file()));

    std::filesystem::remove(settings_file());
    const auto thing = row.through_a_link ? home.path() / "thing" : settings_file();
    if (const std::string why = row.make(thing); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (row.through_a_link)
        std::filesystem::create_symlink(thing, settings_file());
    const auto kind = std::filesystem::status(thing).type();

    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"}) << "the window works";
    EXPECT_EQ(std::filesystem::status(thing).type(), kind);
    EXPECT_EQ(std::filesystem::is_symlink(settings_file()), row.through_a_link);
    if (row.through_a_link) {
        EXPECT_EQ(std::filesystem::read_symlink(settings_file()), thing);
    }
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"tavro_openal_volume.ini"});
}

INSTANTIATE_TEST_SUITE_P(Table, SomethingAppearsAtTheSettingsPath,
                         testing::Values(AppearingRow{"Fifo", make_fifo, false},
                                         AppearingRow{"LinkToAFifo", make_fifo, true},
                                         AppearingRow{"LinkToASocket", make_socket, true},
                                         AppearingRow{"LinkToADevice", make_device, true},
                                         AppearingRow{"Folder", make_folder, false}),
                         CaseName());

TEST_F(SettingsPathHolds, HugeSparseFileIsDamagedAndSetAsideWhole)
{
    std::filesystem::create_directories(settings_dir());
    constexpr std::uintmax_t size = std::uintmax_t{8} << 30;  // 8 GiB, no blocks
    { std::ofstream(settings_file()) << "[Volume]\nvalue = 20\n"; }
    std::filesystem::resize_file(settings_file(), size);
    ASSERT_NO_FATAL_FAILURE(open_window());  // would read 8 GiB
    EXPECT_EQ(controller->level(), 100.0);
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_EQ(std::filesystem::file_size(settings_file().string() + ".bak"), size);
    EXPECT_NE(file_text(settings_file()).find("value = 0.0\n"), std::string::npos);
}

TEST_F(SettingsPathHolds, LinkToAFileIsReadAndWrittenThroughKeepingTheLink)
{
    // Settings kept with other dotfiles in a repository, linked in.
    const auto kept = home.path() / "dotfiles" / "volume.ini";
    std::filesystem::create_directories(kept.parent_path());
    std::ofstream(kept) << "[Volume]\nvalue = 30.0\n";
    std::filesystem::create_directories(settings_dir());
    std::filesystem::create_symlink(kept, settings_file());
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(controller->level(), 30.0);
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_TRUE(std::filesystem::is_symlink(settings_file()));
    EXPECT_EQ(file_text(kept), "[Volume]\nvalue = 0.0\n\n[Window]\n" + stored_window_lines() + "\n");
}

TEST_F(SettingsPathHolds, DanglingLinkIsNoFileAndSavingWritesItsTarget)
{
    const auto target = home.path() / "dotfiles" / "volume.ini";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::create_directories(settings_dir());
    std::filesystem::create_symlink(target, settings_file());
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(controller->level(), 100.0);
    ASSERT_NO_FATAL_FAILURE(change_and_close());
    EXPECT_TRUE(std::filesystem::is_symlink(settings_file()));
    EXPECT_NE(file_text(target).find("value = 0.0\n"), std::string::npos);
}

TEST(SettingsPlace, EmptyHomeTakesTheHomeFolderFromThePasswordDatabase)
{
    const QByteArray saved = qgetenv("HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    for (const char* home : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        if (home)
            qputenv("HOME", home);
        else
            qunsetenv("HOME");
        EXPECT_EQ(tavro::settings_folder(),
                  std::string(entry->pw_dir) + "/Library/Application Support/Tavro Volume");
    }
    qputenv("HOME", saved);
}

}  // namespace
