// SPDX-License-Identifier: MIT
#include "tests/e2e/program_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int SLIDER_LENGTH = 280;
constexpr int INSET = 8;
constexpr int USABLE = SLIDER_LENGTH - 2 * INSET;

// The datagram for a pointer at slider x, in whole numbers: the gain in
// ten-thousandths is (x - 8) * 10000 / 264, rounded to nearest. No x gives
// an exact half, so halves need no rule here.
std::string datagram_at(int slider_x)
{
    const long on_track = std::clamp(slider_x - INSET, 0, USABLE);
    const long units = (on_track * 10000 * 2 + USABLE) / (2 * USABLE);
    char text[16];
    std::snprintf(text, sizeof text, "%ld.%04ld", units / 10000, units % 10000);
    return text;
}

ino_t inode_of(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(ProgramTest, EveryPointerEventOfADragSendsTheLevelUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    // Let the hand-over and the first show's save pass first.
    ASSERT_EQ(first_handover(), Datagrams{"1.0000"});
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(settings_file()); }));
    std::filesystem::remove(settings_file());

    // The window's middle lies on the slider. A press there puts the level
    // under the pointer, and the gain that comes back tells where the slider
    // begins on the screen.
    const auto g = x.geometry(window);
    const int y = g.y + g.height / 2;
    const int press_x = g.x + g.width / 2;
    x.move_pointer(press_x, y);
    x.press();
    const Datagrams pressed = listener->wait_for(1);
    ASSERT_EQ(pressed.size(), 1u);
    const double gain = std::stod(pressed[0]);
    ASSERT_TRUE(gain > 0.0 && gain < 1.0) << pressed[0];
    const int on_slider = static_cast<int>(std::lround(INSET + gain * USABLE));
    const int left = press_x - on_slider;
    EXPECT_EQ(pressed[0], datagram_at(on_slider));

    // Across the whole slider and past both ends, then back in: one datagram
    // for each motion, six bytes, the level under the pointer.
    std::vector<int> path;
    for (int at = -40; at <= SLIDER_LENGTH + 40; at += 17)
        path.push_back(at);
    path.push_back(120);
    path.push_back(9);
    for (const int at : path) {
        x.move_pointer(left + at, y);
        const Datagrams moved = listener->wait_for(1);
        ASSERT_EQ(moved, Datagrams{datagram_at(at)}) << "pointer at slider x " << at;
        EXPECT_EQ(moved[0].size(), 6u);
    }

    // Released outside the window: the motion there and the release each
    // still set the level from their x.
    const int outside = g.x + g.width + 150;
    x.move_pointer(outside, y + 200);
    x.release();
    EXPECT_EQ(listener->wait_for(2), (Datagrams{datagram_at(outside - left), datagram_at(outside - left)}));

    // How often a drag writes depends on how fast its events come, which a
    // loaded machine decides (the widget tests hold that a burst writes
    // once); here: the last write holds the last level, and none follows.
    ASSERT_TRUE(wait_until([&] {
        return file_text(settings_file()).find("value = 100.0\n") != std::string::npos;
    })) << file_text(settings_file());
    const ino_t written = inode_of(settings_file());
    EXPECT_EQ(collect(1000ms), Datagrams{}) << "the drag has ended";
    EXPECT_EQ(inode_of(settings_file()), written) << "nothing is written after the last change";
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

}  // namespace

namespace {

// A click on Mute leaves the keys with the slider: the arrow key that
// follows raises the level from 0, it doesn't move on to Max.
TEST_F(ProgramTest, ArrowKeyAfterAClickOnMuteRaisesTheLevel)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(first_handover(), Datagrams{"1.0000"});
    const auto g = x.geometry(window);
    // 12 pixels of padding, then Mute.
    x.click(g.x + 12 + 6, g.y + g.height / 2);
    ASSERT_EQ(listener->wait_for(1, 20s), Datagrams{"0.0000"});
    x.keys(window, {"Right", "space"});
    EXPECT_EQ(listener->wait_for(1, 20s), Datagrams{"0.0100"});
    EXPECT_EQ(collect(500ms), Datagrams{}) << "Space on the slider presses nothing";
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

}  // namespace
