// SPDX-License-Identifier: MIT
// The desktop actions as a player uses them, from a shortcut while a game
// has the focus: over the test's own session bus (gapplication, as a
// desktop binds it) and as the launcher entry's command; the game keeps
// the focus throughout, also when the action starts the program; a real
// notification server (dunst) shows the level.
#include "tests/e2e/program_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"

#include <regex>
#include <set>

namespace {

constexpr char GAME[] = "A game";

class DesktopActions : public ProgramTest {
protected:
    void use_own_bus(const std::string& activates = {})
    {
        bus = std::make_unique<SessionBus>(activates);
        ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
        bus_address = bus->address();
    }

    // A game's window, with the focus.
    void play_a_game()
    {
        test_process::Options options;
        options.env = x.env();
        keep_running_until_the_end(test_process::spawn({TAVRO_FOCUS_HOLDER, GAME}, options));
        game = x.find_window(GAME);
        ASSERT_NE(game, 0u);
        x.activate(game);
        ASSERT_EQ(x.active_window(), game);
    }

    // A command as the desktop runs it for a shortcut: its status and what
    // it said.
    std::pair<std::optional<int>, std::string> run(const std::vector<std::string>& argv)
    {
        const auto said = home.path() / "command-output.txt";
        const pid_t pid = start_program_with(argv, {}, said);
        const auto status = test_process::wait_exit(pid, 20s);
        if (status)
            forget(pid);
        return {status, file_text(said)};
    }

    std::pair<std::optional<int>, std::string> action(std::vector<std::string> words)
    {
        words.insert(words.begin(), {"gapplication", "action", tavro::APP_ID});
        return run(words);
    }

    void store(const char* level)
    {
        std::filesystem::create_directories(settings_dir());
        std::ofstream(settings_file()) << "[Volume]\nvalue = " << level << "\n";
    }

    std::unique_ptr<SessionBus> bus;
    unsigned long game = 0;
};

// Each action through the bus, in a row, as shortcuts would send them: the
// level changes at once, refusals change nothing and say why, and the
// game never loses the focus. No notification server runs here: nothing
// waits for one.
TEST_F(DesktopActions, EachChangesTheLevelWhileTheGameKeepsTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    store("40.0");
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(first_handover(), Datagrams{"0.4000"}) << "the hand-over";
    ASSERT_NO_FATAL_FAILURE(play_a_game());

    struct Step {
        std::vector<std::string> words;
        int status;
        const char* sent;  // nothing for a refusal: the next step's datagram shows none came
    };
    for (const Step& step : std::vector<Step>{
             {{"louder"}, 0, "0.4500"},
             {{"set", "25"}, 0, "0.2500"},
             {{"set", "12.5"}, 0, "0.1250"},
             {{"set", "101"}, 1, nullptr},
             {{"set", "'loud'"}, 1, nullptr},
             {{"set"}, 1, nullptr},
             {{"no-such-action"}, 1, nullptr},
             {{"quieter"}, 0, "0.0750"},
             {{"toggle-mute"}, 0, "0.0000"},
             {{"toggle-mute"}, 0, "0.0750"},
             {{"mute"}, 0, "0.0000"}}) {
        const std::string what = step.words.front() + (step.words.size() > 1 ? " " + step.words[1] : "");
        const auto [status, said] = action(step.words);
        EXPECT_EQ(status, step.status) << what << ": " << said;
        if (step.sent)
            EXPECT_EQ(listener->wait_for(1), Datagrams{step.sent}) << what;
        else
            EXPECT_NE(said, "") << what << ": a refusal says why";
        EXPECT_EQ(x.active_window(), game) << what << " took the focus";
    }
    // The launcher entry's command hands its action to the running copy.
    EXPECT_EQ(run({TAVRO_PROGRAM, "--action", "set", "60"}), std::make_pair(std::optional<int>(0), std::string()));
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.6000"});
    const auto [status, said] = run({TAVRO_PROGRAM, "--action", "set", "-1"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(x.active_window(), game);
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
    EXPECT_NE(file_text(settings_file()).find("value = 60.0\n"), std::string::npos)
        << file_text(settings_file());
}

// With a notification server on the bus, an action's level shows there:
// two actions leave one notification, the second replacing the first, with
// the level as its bar.
TEST_F(DesktopActions, TheLevelShowsAsOneNotificationReplacedByTheNext)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    store("40.0");
    const pid_t program = start_program();
    ASSERT_NE(program_window(program), 0u);
    start_program_with({"dunst"}, {}, home.path() / "dunst-output.txt");
    ASSERT_TRUE(wait_until([&] { return run({"dunstctl", "is-paused"}).first == 0; })) << "dunst";
    EXPECT_EQ(action({"louder"}).first, 0);
    EXPECT_EQ(action({"louder"}).first, 0);
    // Shown for a moment, then into dunst's history: the last one shows
    // the last level, and every one shown had the same id, the second
    // replacing the first.
    std::string history;
    ASSERT_TRUE(wait_until([&] {
        history = run({"dunstctl", "history"}).second;
        return history.find("\"Volume 50%\"") != std::string::npos;
    })) << history;
    const std::regex id_entry(R"re("id" : \{\s*"type" : "i",\s*"data" : (\d+))re");
    std::set<std::string> ids;
    for (auto at = std::sregex_iterator(history.begin(), history.end(), id_entry);
         at != std::sregex_iterator(); ++at)
        ids.insert((*at)[1]);
    EXPECT_EQ(ids.size(), 1u) << "replaced, not stacked: " << history;
    EXPECT_NE(history.find("\"data\" : 50\n"), std::string::npos) << "the bar: " << history;
}

// An action with no copy running starts one, at its stored place, without
// taking the focus from the game, and applies the action: through the
// bus's activation (a desktop's shortcut) and through the launcher entry's
// command.
struct StartRow {
    const char* name;
    bool by_the_bus;
};

class StartedByAnAction : public DesktopActions, public testing::WithParamInterface<StartRow> {};

TEST_P(StartedByAnAction, ShowsTheWindowAndLeavesTheGameTheFocus)
{
    if (GetParam().by_the_bus) {
        // The bus starts the program with its own environment: the test's
        // display, HOME and runtime folder go on its command line.
        ASSERT_NO_FATAL_FAILURE(use_own_bus(
            "/usr/bin/env " + x.env().front() + " HOME=" + home.path().string() +
            " XDG_RUNTIME_DIR=" + runtime_dir().string() + " " + TAVRO_PROGRAM));
    }
    store("40.0");
    ASSERT_NO_FATAL_FAILURE(start_listener());
    ASSERT_NO_FATAL_FAILURE(play_a_game());
    if (GetParam().by_the_bus)
        EXPECT_EQ(action({"louder"}).first, 0);
    else
        start_program({"--action", "louder"});
    EXPECT_EQ(listener->wait_for(1, 20s), Datagrams{"0.4500"});
    // The bus's child or the test's.
    const unsigned long window = x.find_window(tavro::APP_TITLE);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(x.viewable(window));
    EXPECT_EQ(x.active_window(), game) << "the new window took the focus";
    // Closed as the user closes it: its level stored, the program gone.
    ASSERT_TRUE(x.request_close(window));
    EXPECT_TRUE(wait_until([&] { return x.count_windows(tavro::APP_TITLE) == 0; }));
    EXPECT_TRUE(wait_until([&] {
        return file_text(settings_file()).find("value = 45.0\n") != std::string::npos;
    })) << file_text(settings_file());
}

INSTANTIATE_TEST_SUITE_P(, StartedByAnAction,
                         testing::Values(StartRow{"ThroughTheBus", true},
                                         StartRow{"ThroughTheLauncherCommand", false}),
                         CaseName());

}  // namespace
