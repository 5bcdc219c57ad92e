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

// Runs a real window on a settings file in a temporary home. A test writes the file, calls
// open_window so that a new window reads it, then closes the window or waits for the deferred save
// and compares the bytes on disk. Tests that never call open_window work on the window the base
// fixture has already opened.
class SettingsFileTest : public VolumeWindowTest {
protected:
    QTimer* pending_save() const
    {
        // Found by object name on the current controller at each call, so it stays right after
        // open_window has replaced the controller. Renaming the timer makes this null, and the
        // callers use the result unchecked.
        return controller->findChild<QTimer*>(QStringLiteral("save_after_id"));
    }
    // Waits for the deferred save to run; generous, as tests may be slow.
    bool wait_for_save() const
    {
        // An idle timer gives true at once, so this shows that a save ran only if one was pending
        // before the call.
        return QTest::qWaitFor([&] { return !pending_save()->isActive(); }, 10000);
    }
    // Tests read the file straight after this without running the event loop, so the save at close
    // has to be finished when close() returns.
    void close_by_request() { root->close(); }

    // Where the program stored the window, as written in the file.
    std::string stored_window_lines() const
    {
        // Read from the live window, as the system chooses the place when none is stored. The
        // window object must outlive its close, since tests call this after close_by_request.
        const QPoint corner = root->geometry().topLeft();
        return "x = " + std::to_string(corner.x()) + "\ny = " + std::to_string(corner.y()) + "\n";
    }
};

TEST_F(SettingsFileTest, FirstStartCreatesTheFolderAtOnceAndTheFileAfterTheFirstShow)
{
    // Takes away whatever the fixture's own window made, so that this start finds no folder at
    // all.
    std::filesystem::remove_all(home.path() / "Library");
    ASSERT_NO_FATAL_FAILURE(open_window(false));
    EXPECT_TRUE(std::filesystem::is_directory(settings_dir()));
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "construction writes no file";
    EXPECT_EQ(shown(), "100%");

    root->show();
    ASSERT_TRUE(pending_save()->isActive()) << "the first layout asks for a save";
    ASSERT_TRUE(wait_for_save());
    // With no earlier file the level is the default 100, and [Window] is written before [Volume].
    EXPECT_EQ(file_text(settings_file()),
              "[Window]\n" + stored_window_lines() + "\n[Volume]\nvalue = 100.0\n\n");
}

// `stored` is the text put after "value = "; `level`, `label` and `saved` are what the controller,
// the window and the rewritten file make of it.
struct LevelRow {
    const char* name;
    const char* stored;
    double level;
    const char* label;
    const char* saved;
};

class StoredLevelAtStart : public SettingsFileTest, public testing::WithParamInterface<LevelRow> {};

// 37.46 stays 37.46 in the controller, shows as 37% and is saved as 37.5. The label is rounded
// from the exact level: rounding the file's 37.5 again could show 38%.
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

// The rules of the stored level are the unit tables'; these rows show the
// wiring: the clamp and the label's and the file's rounding reach the window.
INSTANTIATE_TEST_SUITE_P(Table, StoredLevelAtStart,
                         testing::Values(LevelRow{"Above", "150", 100, "100%", "100.0"},
                                         LevelRow{"Fraction", "37.46", 37.46, "37%", "37.5"}),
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

// The first window gives the position to compare with, since the system's choice can't be written
// down as a constant. The row's file then has to lead to that same place.
TEST_P(UnusablePosition, LeavesTheWindowWhereTheSystemPutsIt)
{
    ASSERT_NO_FATAL_FAILURE(open_window());
    const QPoint unplaced = root->geometry().topLeft();
    write_settings(std::string("[Window]\n") + GetParam().window_section);
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(root->geometry().topLeft(), unplaced);
}

// The rules are the unit tables' (stored positions, placement); these
// rows show the wiring of each.
INSTANTIATE_TEST_SUITE_P(Table, UnusablePosition,
                         testing::Values(PositionRow{"XWithoutY", "x = 40\n"},
                                         PositionRow{"OffEveryScreen", "x = -30000\ny = -30000\n"}),
                         CaseName());

// Negative coordinates alone don't disqualify a position: -20, -5 is kept exactly and not moved
// fully into view, while -30000 in the table above is dropped.
TEST_F(SettingsFileTest, PositionPartlyOnScreenIsUsedAsItStands)
{
    write_settings("[Window]\nx = -20\ny = -5\n");
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(root->geometry().topLeft(), QPoint(-20, -5));
}

// Key names are folded to lower case (Foo becomes foo) but values and section names are not, so
// [volume] with 40 and [Volume] with 30 stay separate and 30 is the level. Sections already there
// keep their order, and the absent [Window] goes last.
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
    // With the first save's file gone, a file seen later can only come from the burst.
    std::filesystem::remove(settings_file());
    int saves = 0;
    QObject::connect(pending_save(), &QTimer::timeout, [&] { ++saves; });
    for (int x : {20, 60, 100, 140, 180}) {
        press(x);
        drag(x + 10);
        release(x + 10);
    }
    EXPECT_EQ(pending_save()->interval(), 300);
    // Qt's default coarse timer may be off by 5 percent, 15 ms in 300.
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
    // A timer still running here would write a second time after the close.
    EXPECT_FALSE(pending_save()->isActive()) << "close cancels the pending save";
    EXPECT_NE(file_text(settings_file()).find("value = 0.0\n"), std::string::npos);
}

TEST_F(SettingsFileTest, LaterChangeRestartsThePendingSave)
{
    ASSERT_TRUE(wait_for_save());
    QTest::mouseClick(mute, Qt::LeftButton);
    // Leaves at most 100 ms of the first 300, so more than 250 remaining below can only mean a
    // restart.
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
    // The stored percentage goes out as a fraction with four decimals: 40.0 becomes 0.4000.
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.4000"});
}

TEST_F(SettingsFileTest, UnwritableFolderLeavesWindowAndDatagramsWorking)
{
    delete root.data();
    std::filesystem::remove_all(home.path() / "Library");
    // A plain file where a parent folder should be makes creating the settings folder fail even
    // for root, which permissions would not.
    std::ofstream(home.path() / "Library") << "not a folder";
    ASSERT_NO_FATAL_FAILURE(open_window());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    EXPECT_EQ(shown(), "0%");
    close_by_request();
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "Library"));
    EXPECT_EQ(file_text(home.path() / "Library"), "not a folder");
}

// The controller's part in the rules the settings keeping tests judge: a
// damaged file starts the window at full level and is set aside before
// the first save; a FIFO at the settings path lets the window start at
// once and work.
TEST_F(SettingsFileTest, DamagedFileStartsAtFullLevelAndIsSetAsideBeforeTheFirstSave)
{
    // The good value 20 comes before the bad line, yet the level is 100: nothing is taken from a
    // file that fails to parse.
    const std::string damaged = "[Volume]\nvalue = 20\nthis line is no key\n";
    write_settings(damaged);
    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(controller->level(), 100.0);
    EXPECT_EQ(shown(), "100%");
    close_by_request();
    EXPECT_EQ(file_text(settings_file().string() + ".bak"), damaged);
    EXPECT_EQ(file_text(settings_file()),
              "[Window]\n" + stored_window_lines() + "\n[Volume]\nvalue = 100.0\n\n");
}

TEST_F(SettingsFileTest, FifoAtTheSettingsPathLetsTheWindowStartAndWork)
{
    std::filesystem::create_directories(settings_dir());
    // mkfifo fails if the name is taken, so this comes before any wait that would let the fixture
    // window's save create the file.
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(open_window());  // would block in open() forever
    EXPECT_EQ(shown(), "100%");
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_TRUE(wait_for_save());
    close_by_request();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"}) << "the window works";
    // Checked after both the deferred save and the close, neither of which may put a regular file
    // in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(settings_file()));
}

TEST(SettingsPlace, EmptyHomeTakesTheHomeFolderFromThePasswordDatabase)
{
    const QByteArray saved = qgetenv("HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Set but empty, then not set at all. The casts give both entries one type, without which the
    // list's type can't be deduced.
    for (const char* home : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        if (home)
            qputenv("HOME", home);
        else
            qunsetenv("HOME");
        // EXPECT, not ASSERT: a failure must still reach the line that restores HOME for the tests
        // that follow in this process.
        EXPECT_EQ(tavro::settings_folder(),
                  std::string(entry->pw_dir) + "/Library/Application Support/Tavro Volume");
    }
    qputenv("HOME", saved);
}

}  // namespace
