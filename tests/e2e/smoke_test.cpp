// SPDX-License-Identifier: MIT
#include "tests/e2e/program_fixture.h"

namespace {

TEST_F(ProgramTest, ClicksOnMuteAndMaxSendTheirGainsAndCloseEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    // Arguments are ignored, Qt's own options included (--help and
    // --version, answered on their own, aside).
    const pid_t program = start_program({"--no-such-option", "-platform", "minimal"});
    ASSERT_GT(program, 0);
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u) << "the window never showed";
    const auto g = x.geometry(window);
    ASSERT_GT(g.width, 280);
    // Docks group the window with its launcher by these.
    EXPECT_EQ(x.window_class(window), tavro::APP_ID);
    EXPECT_TRUE(x.has_icon(window));

    // Mute sits just inside the left padding, Max just inside the right.
    x.click(g.x + 12 + 4, g.y + g.height / 2);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    x.click(g.x + g.width - 12 - 4, g.y + g.height / 2);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});

    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
    EXPECT_EQ(file_text(output_path()), "") << "the program must print nothing";
}

TEST_F(ProgramTest, FirstStartMakesTheFolderAtOnceAndTheFileAfterTheFirstShow)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const auto started = std::chrono::steady_clock::now();
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(settings_dir()));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(settings_file()); }));
    const auto g = x.geometry(window);
    EXPECT_EQ(file_text(settings_file()), "[Window]\nx = " + std::to_string(g.x) +
                                              "\ny = " + std::to_string(g.y) +
                                              "\n\n[Volume]\nvalue = 100.0\n\n");

    // Nothing goes out before the first probe, two seconds after start; that
    // probe finds the listener and hands it the full level.
    EXPECT_EQ(first_handover(), Datagrams{"1.0000"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(tavro::RETRY_MS));
    EXPECT_EQ(collect(2500ms), Datagrams{}) << "the hand-over sends once";
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

}  // namespace
