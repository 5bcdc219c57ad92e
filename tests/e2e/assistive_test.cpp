// SPDX-License-Identifier: MIT
#include "tests/e2e/program_fixture.h"
#include "tests/support/accessibility_bus.h"
#include "tests/support/session_bus.h"

#include <signal.h>

#include <sstream>

namespace {

// The program as a screen reader sees and drives it, over AT-SPI, with a
// session bus and an accessibility bus of the test's own.
class AssistiveTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        extra_env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        bus = std::make_unique<SessionBus>();
        ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
        bus_address = bus->address();
        accessibility = std::make_unique<AccessibilityBus>(reader_env());
        ASSERT_TRUE(accessibility->running()) << "at-spi-bus-launcher did not start";
        // The launcher's own, in the test's runtime folder: not one that
        // something else started, whose bus other tests share.
        ASSERT_EQ(accessibility->address().rfind("unix:path=" + runtime_dir().string() + "/", 0), 0u)
            << accessibility->address();
    }

    void TearDown() override
    {
        ProgramTest::TearDown();  // the program first, then its buses
        accessibility.reset();
        bus.reset();
    }

    std::vector<std::string> session_env() const
    {
        return {"DBUS_SESSION_BUS_ADDRESS=" + bus_address,
                "XDG_RUNTIME_DIR=" + runtime_dir().string()};
    }

    // The test's own buses and its own display, for the accessibility bus's
    // launcher and the screen reader's client, whatever the environment the
    // test was started from has: the launcher puts the bus's address on the
    // display's root window, where a client looks first, so a desktop's
    // display would be shared by every test at once.
    std::vector<std::string> reader_env() const
    {
        std::vector<std::string> env = session_env();
        const std::vector<std::string> display = x.env();
        env.insert(env.end(), display.begin(), display.end());
        env.push_back("WAYLAND_DISPLAY=");
        return env;
    }

    // The client's answer, a line a fact.
    std::vector<std::string> client(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv{"/usr/bin/python3", TAVRO_ATSPI_CLIENT};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::istringstream out(test_process::capture(argv, reader_env(), 40s));
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Sets the level, then Mute and Max, through the accessible interfaces.
    void drive_through_the_interfaces()
    {
        client({"set-value", "50"});
        EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
        EXPECT_TRUE(has(client({"describe"}), "control|label|50%|"));
        client({"press", "Mute"});
        EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
        client({"press", "Max"});
        EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});
    }

    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<AccessibilityBus> accessibility;
};

TEST_F(AssistiveTest, ScreenReaderReadsTheControlsAndDrivesThem)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    // The hand-over first, however long the screen reader takes to start.
    ASSERT_EQ(first_handover(), Datagrams{"1.0000"});
    const auto facts = client({"describe"});
    EXPECT_TRUE(has(facts, "app|Tavro Volume")) << testing::PrintToString(facts);
    EXPECT_TRUE(has(facts, "showing|yes"));
    EXPECT_TRUE(has(facts, "control|push button|Mute|Sets the volume to 0 %"));
    // The hand-over came from the look that found the listener running.
    EXPECT_TRUE(has(facts, "control|slider|Volume|Sets the volume of the OpenAL listener, 0 to 100 %; "
                           "a program is listening now"));
    EXPECT_TRUE(has(facts, "control|label|100%|"));
    EXPECT_TRUE(has(facts, "control|push button|Max|Sets the volume to 100 %"));
    EXPECT_TRUE(has(facts, "labelled-by|100%")) << "the label names the slider";
    EXPECT_TRUE(has(facts, "value|100|0|100|1")) << "percent, not the slider's steps";

    ASSERT_NO_FATAL_FAILURE(drive_through_the_interfaces());
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

TEST_F(AssistiveTest, KeyboardAloneSetsTheLevelAndCtrlQSavesAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(first_handover(), Datagrams{"1.0000"}) << "the hand-over";
    // The slider has the keys from the start: Home and one step right.
    x.keys(window, {"Home", "Right"});
    EXPECT_EQ(listener->wait_for(2), (Datagrams{"0.0000", "0.0100"}));
    x.keys(window, {"ctrl+q"});
    EXPECT_EQ(test_process::wait_exit(program, 20s), 0);
    running.clear();
    EXPECT_NE(file_text(settings_file()).find("[Volume]\nvalue = 1.0\n"), std::string::npos)
        << file_text(settings_file());
}

TEST_F(AssistiveTest, WindowOffersNoMaximiseControl)
{
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    const auto actions = x.allowed_actions(window);
    EXPECT_TRUE(has(actions, "_NET_WM_ACTION_CLOSE")) << testing::PrintToString(actions);
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

// A Wayland session: a headless compositor of the test's own, and the
// program on Qt's Wayland platform.
TEST_F(AssistiveTest, OnWaylandItShowsObeysTheInterfacesAndKeepsTheStoredPosition)
{
    const std::string stored = "[Window]\nx = 123\ny = 45\n\n[Volume]\nvalue = 40.0\n\n";
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file()) << stored;
    const std::string socket = "tavro-test-wayland";
    test_process::Options compositor_options;
    compositor_options.env = session_env();
    compositor_options.own_group = true;
    compositor_options.output_path = (home.path() / "weston.log").string();
    const pid_t compositor = test_process::spawn(
        {"weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024",
         "--height=480", "--socket=" + socket, "--idle-time=0"},
        compositor_options);
    const std::shared_ptr<void> stop_compositor(nullptr,
                                                [compositor](void*) { test_process::stop_group(compositor); });
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(runtime_dir() / socket); }))
        << file_text(home.path() / "weston.log");

    ASSERT_NO_FATAL_FAILURE(start_listener());
    test_process::Options options;
    options.env = session_env();
    for (const std::string& setting :
         {"HOME=" + home.path().string(), "WAYLAND_DISPLAY=" + socket,
          std::string("QT_QPA_PLATFORM=wayland"), std::string("XDG_SESSION_TYPE=wayland"),
          std::string("DISPLAY="), std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")})
        options.env.push_back(setting);
    options.output_path = output_path().string();
    const pid_t program = test_process::spawn({TAVRO_PROGRAM}, options);
    running.push_back(program);

    EXPECT_TRUE(has(client({"describe"}), "showing|yes"));
    EXPECT_EQ(first_handover(), Datagrams{"0.4000"}) << "the hand-over";
    ASSERT_NO_FATAL_FAILURE(drive_through_the_interfaces());
    // Wayland tells a program nothing of where its window is: the stored
    // position stays for the next session under X11.
    ASSERT_TRUE(wait_until([&] { return file_text(settings_file()).find("value = 100.0") != std::string::npos; }));
    ::kill(program, SIGTERM);
    EXPECT_EQ(test_process::wait_exit(program, 20s), 0);
    running.clear();
    EXPECT_EQ(file_text(settings_file()), "[Window]\nx = 123\ny = 45\n\n[Volume]\nvalue = 100.0\n\n");
    EXPECT_EQ(file_text(output_path()), "");
}

}  // namespace
