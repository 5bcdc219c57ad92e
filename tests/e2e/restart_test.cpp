// SPDX-License-Identifier: MIT
#include "tests/e2e/program_fixture.h"

namespace {

// The gain datagram for a level as the file writes it ("57.3" -> "0.5730"):
// the digits only move, so no rounding is involved.
std::string gain_of(const std::string& level)
{
    const auto point = level.find('.');
    const std::string whole = level.substr(0, point);
    const std::string tenth = level.substr(point + 1);
    if (whole == "100")
        return "1.0000";
    return "0." + std::string(2 - whole.size(), '0') + whole + tenth + "0";
}

TEST_F(ProgramTest, LevelAndPositionSurviveRestartsToThePixel)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    pid_t program = start_program();
    unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(first_handover(), Datagrams{"1.0000"});

    x.move_window(window, 233, 177);
    ASSERT_TRUE(wait_until([&] { return x.geometry(window).x == 233; }));
    const auto placed = x.geometry(window);
    // A level with a fraction, from a click on the slider.
    x.click(placed.x + placed.width / 2, placed.y + placed.height / 2);
    const Datagrams clicked = listener->wait_for(2);
    ASSERT_EQ(clicked.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));

    const std::string saved = file_text(settings_file());
    const auto level_at = saved.find("value = ");
    ASSERT_NE(level_at, std::string::npos) << saved;
    const std::string level_text = saved.substr(level_at + 8, saved.find('\n', level_at) - level_at - 8);
    const std::string expected_file = "[Window]\nx = " + std::to_string(placed.x) + "\ny = " +
                                      std::to_string(placed.y) + "\n\n[Volume]\nvalue = " +
                                      level_text + "\n\n";
    EXPECT_EQ(saved, expected_file);

    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        program = start_program();
        window = program_window(program);
        ASSERT_NE(window, 0u);
        // The hand-over gives the stored level, once the window has settled.
        EXPECT_EQ(first_handover(), Datagrams{gain_of(level_text)});
        const auto now = x.geometry(window);
        EXPECT_EQ(now.x, placed.x);
        EXPECT_EQ(now.y, placed.y);
        ASSERT_NO_FATAL_FAILURE(close_program(program, window));
        EXPECT_EQ(file_text(settings_file()), expected_file);
    }
}

TEST_F(ProgramTest, DamagedSettingsStartAtFullLevelAndKeepTheirBytes)
{
    const std::string damaged = "[Volume]\nvalue = 20\nnot a key line\n\xFF\n";
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file(), std::ios::binary) << damaged;
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(first_handover(), Datagrams{"1.0000"});
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
    EXPECT_EQ(file_text(settings_dir() / "tavro_openal_volume.ini.bak"), damaged);
    EXPECT_NE(file_text(settings_file()).find("[Volume]\nvalue = 100.0\n"), std::string::npos);
}

TEST_F(ProgramTest, ListenerStartedLaterGetsTheStoredLevelOnce)
{
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file()) << "[Volume]\nvalue = 40.0\n";
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    // The listener comes up a while after the program, past its first probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(tavro::RETRY_MS + 1000));
    ASSERT_NO_FATAL_FAILURE(start_listener());
    EXPECT_EQ(listener->wait_for(1, 20s), Datagrams{"0.4000"});
    EXPECT_EQ(collect(std::chrono::milliseconds(tavro::RETRY_MS + 500)), Datagrams{});
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

}  // namespace

namespace {

// Qt ends the program with exit() when the display goes; what the window
// showed last is stored on the way out, though no window is left to ask.
TEST_F(ProgramTest, AChangeJustBeforeTheDisplayDiesIsStored)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(first_handover(), Datagrams{"1.0000"});
    x.move_window(window, 211, 133);
    ASSERT_TRUE(wait_until([&] { return x.geometry(window).x == 211; }));
    const auto placed = x.geometry(window);
    ASSERT_TRUE(wait_until([&] { return file_text(settings_file()).find("x = 211\n") != std::string::npos; }));

    x.keys(window, {"Home"});
    ASSERT_EQ(listener->wait_for(1, 20s), Datagrams{"0.0000"});
    x.crash();  // well within the 300 ms the deferred save waits
    EXPECT_EQ(test_process::wait_exit(program, 20s), 1);
    forget(program);
    EXPECT_EQ(file_text(settings_file()), "[Window]\nx = " + std::to_string(placed.x) + "\ny = " +
                                              std::to_string(placed.y) +
                                              "\n\n[Volume]\nvalue = 0.0\n\n");
}

}  // namespace
