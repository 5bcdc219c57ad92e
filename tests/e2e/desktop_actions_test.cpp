// SPDX-License-Identifier: MIT
// The desktop actions as a player uses them, from a shortcut while a game
// has the focus: over the test's own session bus (gapplication, as a
// desktop binds it) and as the launcher entry's command; the game keeps
// the focus throughout; an action with no copy running shows no window at
// all; a real notification server (dunst) shows the level, and one of the
// tests' own that answers late shows that notifications never stack.
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "tests/e2e/program_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"

#include <poll.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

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
        std::ofstream(settings_file()) << "[Window]\nx = 123\ny = 45\n[Volume]\nvalue = " << level
                                       << "\n";
    }

    // A notification server that answers each Notify after `delay`.
    void start_slow_notifications(std::chrono::milliseconds delay)
    {
        start_program_with({TAVRO_SLOW_NOTIFICATIONS, std::to_string(delay.count()),
                            notifications_log().string()},
                           {}, home.path() / "slow-notifications-output.txt");
        ASSERT_TRUE(wait_until([&] { return notifies().size() == 1; }))
            << file_text(home.path() / "slow-notifications-output.txt");
    }
    std::filesystem::path notifications_log() const { return home.path() / "notifications.log"; }
    // Its lines: "ready", then one per Notify (its answers left out).
    std::vector<std::string> notifies() const
    {
        std::vector<std::string> lines;
        std::istringstream all(file_text(notifications_log()));
        for (std::string line; std::getline(all, line);) {
            if (line.rfind("answered", 0) != 0)
                lines.push_back(line);
        }
        return lines;
    }

    bool owns_the_name()
    {
        return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                    tavro::APP_ID})
                   .second.find("true") != std::string::npos;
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
    // A wrong use is a usage error, its reason and the usage line, before
    // any copy is asked.
    const auto [status, said] = run({TAVRO_PROGRAM, "--action", "set", "-1"});
    EXPECT_EQ(status, 2);
    EXPECT_EQ(said, "tavro-volume: set takes a percent from 0 to 100\n"
                    "Usage: tavro-volume [--action NAME [PERCENT] | --status]\n");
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
        return history.find("\"Game volume 50%\"") != std::string::npos;
    })) << history;
    const std::regex id_entry(R"re("id" : \{\s*"type" : "i",\s*"data" : (\d+))re");
    std::set<std::string> ids;
    for (auto at = std::sregex_iterator(history.begin(), history.end(), id_entry);
         at != std::sregex_iterator(); ++at)
        ids.insert((*at)[1]);
    EXPECT_EQ(ids.size(), 1u) << "replaced, not stacked: " << history;
    EXPECT_NE(history.find("\"data\" : 50\n"), std::string::npos) << "the bar: " << history;
}

// However fast actions come (a key held down), with a window or without
// one: while the notification server hasn't answered, only the newest
// level waits, and goes out with the id that came back. One notification
// is made; every later Notify replaces it; the last shows the last level.
struct NoticeRow {
    const char* name;
    bool window;
};

class NoticesNeverStack : public DesktopActions, public testing::WithParamInterface<NoticeRow> {};

TEST_P(NoticesNeverStack, ActionsFasterThanTheServerAnswers)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    store("40.0");
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(400ms));
    pid_t program = -1;
    if (GetParam().window) {
        program = start_program();
        ASSERT_NE(program_window(program), 0u);
        EXPECT_EQ(action({"louder"}).first, 0);
    } else {
        // The first action starts a run without a window, which takes the
        // ones that come while its notification is unanswered.
        program = start_program({"--action", "louder"});
        ASSERT_TRUE(wait_until([&] { return notifies().size() >= 2; })) << file_text(output_path());
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(run({TAVRO_PROGRAM, "--action", "louder"}).first, 0);
    // 40 % and five steps of 5 %.
    ASSERT_TRUE(wait_until([&] {
        const auto lines = notifies();
        return lines.back().find("summary=Game volume 65%") != std::string::npos;
    })) << file_text(notifications_log());
    const auto lines = notifies();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("notify replaces=0 id=1 "), std::string::npos) << lines[1];
    for (std::size_t at = 2; at < lines.size(); ++at)
        EXPECT_NE(lines[at].find("notify replaces=1 id=1 "), std::string::npos) << lines[at];
    EXPECT_NE(lines.back().find("icon=audio-volume-medium"), std::string::npos) << lines.back();
    if (!GetParam().window) {
        // It ends once its last notification is answered, the level stored.
        EXPECT_EQ(test_process::wait_exit(program, 20s), 0) << file_text(output_path());
        forget(program);
        EXPECT_NE(file_text(settings_file()).find("value = 65.0\n"), std::string::npos)
            << file_text(settings_file());
    }
}

INSTANTIATE_TEST_SUITE_P(, NoticesNeverStack,
                         testing::Values(NoticeRow{"WithTheWindowOpen", true},
                                         NoticeRow{"WithNoWindow", false}),
                         CaseName());

// An action with no copy running changes the level and shows the
// notification, nothing more: no window is mapped over the game (not even
// for a moment: the window manager's list is read while the run waits for
// its slow notification), the level is stored by the window's rules with
// the stored place left as it was, and the run ends. Through the bus's
// activation (a desktop's shortcut) and through the launcher entry's
// command.
struct StartRow {
    const char* name;
    bool by_the_bus;
};

class StartedByAnAction : public DesktopActions, public testing::WithParamInterface<StartRow> {};

TEST_P(StartedByAnAction, ChangesTheLevelWithNoWindowOverTheGame)
{
    if (GetParam().by_the_bus) {
        // The bus starts the program with its own environment: the test's
        // display, HOME and runtime folder go on its command line.
        ASSERT_NO_FATAL_FAILURE(use_own_bus(
            "/usr/bin/env " + x.env().front() + " HOME=" + home.path().string() +
            " XDG_RUNTIME_DIR=" + runtime_dir().string() + " " + TAVRO_PROGRAM));
    } else {
        ASSERT_NO_FATAL_FAILURE(use_own_bus());
    }
    store("40.0");
    ASSERT_NO_FATAL_FAILURE(start_listener());
    ASSERT_NO_FATAL_FAILURE(play_a_game());
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(1000ms));
    pid_t program = -1;
    if (GetParam().by_the_bus)
        EXPECT_EQ(action({"louder"}).first, 0);
    else
        program = start_program({"--action", "louder"});
    EXPECT_EQ(listener->wait_for(1, 20s), Datagrams{"0.4500"});
    ASSERT_TRUE(wait_until([&] { return notifies().size() >= 2; }));
    EXPECT_TRUE(owns_the_name()) << "the run waits for its notification";
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 0) << "a window over the game";
    EXPECT_EQ(x.active_window(), game) << "the game lost the focus";
    if (program > 0) {
        EXPECT_EQ(test_process::wait_exit(program, 20s), 0) << file_text(output_path());
        forget(program);
    } else {
        EXPECT_TRUE(wait_until([&] { return !owns_the_name(); })) << "the bus's run never ended";
    }
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 0);
    EXPECT_EQ(file_text(settings_file()), "[Window]\nx = 123\ny = 45\n\n[Volume]\nvalue = 45.0\n\n");
}

INSTANTIATE_TEST_SUITE_P(, StartedByAnAction,
                         testing::Values(StartRow{"ThroughTheBus", true},
                                         StartRow{"ThroughTheLauncherCommand", false}),
                         CaseName());

// A listener takes a datagram only while the socket it came from is
// there to say whose it is, and looks at it within 50 ms of its arrival.
// The run with no window keeps its socket open for half a second after
// sending, also when its notification is answered at once: a listener
// that looks at the datagram a moment later still finds the sender and
// takes the level.
TEST_F(DesktopActions, AWindowlessRunsDatagramOutlastsItsNotification)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    store("40.0");
    const tavro::UdpSocket receiver = tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 1s);
    ASSERT_NE(receiver, tavro::NO_SOCKET);
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(0ms));
    const pid_t program = start_program({"--action", "louder"});
    pollfd ready{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "no datagram came";
    const auto arrived = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(arrived + 10ms);
    tavro::SenderCheck senders(tavro::LISTENER);
    std::vector<double> gains;
    std::string said;
    tavro::receive_gains(
        receiver, senders, [&](double gain) { gains.push_back(gain); },
        [&](const std::string& text) { said += text; });
    tavro::close_udp_socket(receiver);
    EXPECT_EQ(gains, std::vector<double>{0.45}) << said;
    EXPECT_TRUE(wait_until([&] { return notifies().size() >= 2; })) << "no notification";
    EXPECT_EQ(test_process::wait_exit(program, 20s), 0) << file_text(output_path());
    forget(program);
}

// A shortcut's run with no window, one after another: each ends only once
// its notification is answered (the server's answer comes before its
// end), and the next run's notification replaces the one before, the id
// being kept for the session.
TEST_F(DesktopActions, EachWindowlessRunEndsAnsweredAndTheNextReplacesItsNotice)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    store("40.0");
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(1500ms));
    for (const char* answered : {"answered id=1\n", "answered id=1\nanswered id=1\n"}) {
        const pid_t program = start_program({"--action", "louder"});
        EXPECT_EQ(test_process::wait_exit(program, 20s), 0) << file_text(output_path());
        forget(program);
        // Read once the run has ended: its answer must be in already.
        const std::string log = file_text(notifications_log());
        std::string answers;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("answered", 0) == 0)
                answers += line + "\n";
        }
        EXPECT_EQ(answers, answered) << "a run ended before its notification was answered: " << log;
    }
    const auto lines = notifies();
    ASSERT_EQ(lines.size(), 3u) << file_text(notifications_log());
    EXPECT_NE(lines[1].find("notify replaces=0 id=1 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("notify replaces=1 id=1 "), std::string::npos)
        << "the second run's notification stacks: " << lines[2];
}

// With no session bus, actions in quick succession (a key held down) each
// take effect, in order: a run lets go of the lock once its level is
// stored, and the next waits a moment for it. Ten, 0.1 s apart.
TEST_F(DesktopActions, WithNoBusQuickActionsEachTakeEffect)
{
    store("40.0");
    std::vector<pid_t> runs;
    for (int i = 0; i < 10; ++i) {
        runs.push_back(start_program_with({TAVRO_PROGRAM, "--action", "louder"},
                                          {}, home.path() / ("run-" + std::to_string(i) + ".txt")));
        std::this_thread::sleep_for(100ms);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(test_process::wait_exit(runs[i], 20s), 0)
            << i << ": " << file_text(home.path() / ("run-" + std::to_string(i) + ".txt"));
        forget(runs[i]);
    }
    // Ten steps of 5 % up from 40 %.
    EXPECT_NE(file_text(settings_file()).find("value = 90.0\n"), std::string::npos)
        << file_text(settings_file());
}

// A notification server that never answers holds a run with no window
// for the answer's limit (2 s), not the bus's own 25 s.
TEST_F(DesktopActions, ASilentNotificationServerHoldsARunTwoSecondsAtMost)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    store("40.0");
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(-1ms));
    const pid_t program = start_program({"--action", "louder"});
    EXPECT_EQ(test_process::wait_exit(program, 15s), 0) << file_text(output_path());
    forget(program);
    EXPECT_NE(file_text(settings_file()).find("value = 45.0\n"), std::string::npos);
}

// Started by the bus with no call at all (as a desktop may start it ahead
// of time), the program shows its window after a second, as a plain start
// does, rather than ending.
TEST_F(DesktopActions, StartedByTheBusWithNoCallShowsItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus(
        "/usr/bin/env " + x.env().front() + " HOME=" + home.path().string() +
        " XDG_RUNTIME_DIR=" + runtime_dir().string() + " " + TAVRO_PROGRAM));
    store("40.0");
    EXPECT_EQ(run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.StartServiceByName",
                   tavro::APP_ID, "0"})
                  .first,
              0);
    const unsigned long window = x.find_window(tavro::APP_TITLE);
    ASSERT_NE(window, 0u) << "the run started by the bus showed no window";
    EXPECT_TRUE(x.viewable(window));
    ASSERT_TRUE(x.request_close(window));
    EXPECT_TRUE(wait_until([&] { return !owns_the_name(); }));
}

// Started by the bus for the launcher (Activate), the program shows its
// window as a plain start does.
TEST_F(DesktopActions, StartedByTheBusForTheLauncherShowsTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus(
        "/usr/bin/env " + x.env().front() + " HOME=" + home.path().string() +
        " XDG_RUNTIME_DIR=" + runtime_dir().string() + " " + TAVRO_PROGRAM));
    store("40.0");
    EXPECT_EQ(run({"gapplication", "launch", tavro::APP_ID}).first, 0);
    const unsigned long window = x.find_window(tavro::APP_TITLE);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(x.viewable(window));
    ASSERT_TRUE(x.request_close(window));
    EXPECT_TRUE(wait_until([&] { return !owns_the_name(); }));
}

// An action's notification names the games that follow the level, under
// the action's own note: here a game of the tests' own under
// tavro-openal-run, holding the port.
TEST_F(DesktopActions, NotificationNamesTheGamesThatFollow)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(0ms));
    store("40.0");
    const auto config = home.path() / "alsoft.conf";
    std::ofstream(config) << "[general]\ndrivers = null\n";
    extra_env.push_back("ALSOFT_CONF=" + config.string());
    const auto go = home.path() / "go";
    ASSERT_GT(start_program_with({TAVRO_OPENAL_RUN, TAVRO_OPENAL_PLAYER, "linked", "one", go.string()},
                                 {}, home.path() / "game.txt"),
              0);
    ASSERT_TRUE(wait_until([] { return tavro::udp_port_in_use(tavro::HOST, tavro::PORT); }))
        << file_text(home.path() / "game.txt");
    // The port is held before the thread is found by its name: one look
    // within 2 s of the game's first context.
    ASSERT_TRUE(wait_until([&] {
        return run({TAVRO_PROGRAM, "--status"}).second.find("openal_player (process") != std::string::npos;
    }));
    EXPECT_EQ(run({TAVRO_PROGRAM, "--action", "louder"}).first, 0);
    EXPECT_NE(notifies().back().find("summary=Game volume 45% body=openal_player"), std::string::npos)
        << file_text(notifications_log());
    std::ofstream(go) << "";
}

// The level before a mute outlives each run (kept for the login session):
// each step here is a shortcut's run of its own, with no window. Muting at
// 0 keeps the level from before; with nothing remembered, toggle-mute
// from 0 stays at 0 and says so.
TEST_F(DesktopActions, TheLevelBeforeAMuteOutlivesEachRun)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    ASSERT_NO_FATAL_FAILURE(start_listener());
    ASSERT_NO_FATAL_FAILURE(start_slow_notifications(0ms));
    store("0.0");
    // Nothing changes, so nothing is sent: the next step's datagram shows
    // none came (never a jump to full).
    EXPECT_EQ(run({TAVRO_PROGRAM, "--action", "toggle-mute"}).first, 0);
    EXPECT_NE(notifies().back().find("summary=Game volume 0% body=No earlier level to go back to\\nNo game follows it now"),
              std::string::npos)
        << file_text(notifications_log());
    struct Step {
        std::vector<std::string> words;
        const char* sent;
    };
    for (const Step& step : std::vector<Step>{{{"set", "40"}, "0.4000"},
                                              {{"mute"}, "0.0000"},
                                              {{"mute"}, "0.0000"},
                                              {{"toggle-mute"}, "0.4000"},
                                              {{"toggle-mute"}, "0.0000"},
                                              {{"toggle-mute"}, "0.4000"}}) {
        std::vector<std::string> argv{TAVRO_PROGRAM, "--action"};
        argv.insert(argv.end(), step.words.begin(), step.words.end());
        EXPECT_EQ(run(argv).first, 0) << step.words.front();
        EXPECT_EQ(listener->wait_for(1, 20s), Datagrams{step.sent}) << step.words.front();
    }
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 0);
}

// Each action of the launcher entry, its Exec line run as a desktop runs
// it: the level moves the way the action's name says.
TEST_F(DesktopActions, EveryLauncherActionDoesWhatItsNameSays)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const std::string entry = file_text(TAVRO_DESKTOP_FILE);
    const std::map<std::string, std::string> expected{
        {"louder", "0.4500"}, {"quieter", "0.3500"}, {"mute", "0.0000"}, {"toggle-mute", "0.0000"}};
    const std::regex section(R"(\[Desktop Action ([a-z-]+)\]\nName=[^\n]*\nExec=tavro-volume ([^\n]*)\n)");
    int ran = 0;
    for (auto at = std::sregex_iterator(entry.begin(), entry.end(), section);
         at != std::sregex_iterator(); ++at) {
        const std::string name = (*at)[1];
        ASSERT_EQ(expected.count(name), 1u) << name;
        store("40.0");
        std::vector<std::string> argv{TAVRO_PROGRAM};
        std::istringstream words((*at)[2].str());
        for (std::string word; words >> word;)
            argv.push_back(word);
        EXPECT_EQ(run(argv).first, 0) << name;
        EXPECT_EQ(listener->wait_for(1, 20s), Datagrams{expected.at(name)}) << name;
        ++ran;
    }
    EXPECT_EQ(ran, 4) << entry;
}

}  // namespace
