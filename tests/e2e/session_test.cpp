// SPDX-License-Identifier: MIT
#include "tests/e2e/program_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_bus.h"
#include "tests/support/session_bus.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The program in a desktop session: a second launch, the signals a session
// ends it with, and a start that can't show a window.
class SessionTest : public ProgramTest {
protected:
    void use_own_bus()
    {
        bus = std::make_unique<SessionBus>();
        ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
        bus_address = bus->address();
    }

    std::filesystem::path second_output() const { return home.path() / "second-output.txt"; }

    // A socket at the bus address that takes connections and never answers.
    void listen_silently()
    {
        const auto path = home.path() / "silent-bus";
        silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(silent, 16), 0);
        bus_address = "unix:path=" + path.string();
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        if (silent >= 0)
            ::close(silent);
    }

    std::unique_ptr<SessionBus> bus;
    int silent = -1;
};

TEST_F(SessionTest, SecondLaunchShowsTheFirstWindowAndEndsWithoutTouchingTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    const std::string damaged = "[Volume]\nvalue = 20\nnot a key line\n";
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file(), std::ios::binary) << damaged;
    ASSERT_NO_FATAL_FAILURE(start_listener());

    // Two launches at once, as a double click on the launcher gives. Either
    // may win; the other hands over and ends.
    const pid_t one = start_program();
    const pid_t other = start_program_with({TAVRO_PROGRAM}, {}, second_output());
    // Either copy's: the one that stays.
    const unsigned long window = x.find_window(tavro::APP_TITLE);
    ASSERT_NE(window, 0u);
    std::optional<int> ended;
    pid_t first = -1;
    ASSERT_TRUE(wait_until([&] {
        for (const auto [pid, stays] : {std::pair{one, other}, std::pair{other, one}}) {
            if ((ended = test_process::wait_exit(pid, 0ms))) {
                first = stays;
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(ended, 0);
    running = {first};
    EXPECT_EQ(file_text(output_path()) + file_text(second_output()), "");
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 1);
    EXPECT_EQ(test_process::wait_exit(first, 0ms), std::nullopt) << "the one that won runs on";

    // A later launch brings the minimised window back.
    x.minimize(window);
    ASSERT_TRUE(wait_until([&] { return !x.viewable(window); }));
    const pid_t third = start_program_with({TAVRO_PROGRAM}, {}, second_output());
    EXPECT_EQ(test_process::wait_exit(third, 20s), 0);
    EXPECT_TRUE(wait_until([&] { return x.viewable(window); })) << "the window stayed minimised";

    // Only the one copy sends: the hand-over gives the level once.
    EXPECT_EQ(first_handover(), Datagrams{"1.0000"});
    EXPECT_EQ(collect(std::chrono::milliseconds(tavro::RETRY_MS + 500)), Datagrams{});
    ASSERT_NO_FATAL_FAILURE(close_program(first, window));
    EXPECT_EQ(file_text(settings_dir() / "tavro_openal_volume.ini.bak"), damaged);
    EXPECT_FALSE(std::filesystem::exists(settings_dir() / "tavro_openal_volume.ini.bak.1"));
}

TEST_F(SessionTest, WithoutABusASecondCopyRefusesAndALockOfADeadCopyIsTakenOver)
{
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file()) << "[Volume]\nvalue = 40.0\n";
    const pid_t first = start_program();
    unsigned long window = program_window(first);
    ASSERT_NE(window, 0u);

    const pid_t second = start_program_with({TAVRO_PROGRAM}, {}, second_output());
    const auto status = test_process::wait_exit(second, 20s);
    forget(second);
    EXPECT_EQ(status, 1);
    const std::string said = file_text(second_output());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("tavro-volume: already running", 0), 0u) << said;
    // An action for the running copy, which can't be reached, likewise.
    const pid_t action = start_program_with({TAVRO_PROGRAM, "--action", "louder"}, {}, second_output());
    EXPECT_EQ(test_process::wait_exit(action, 20s), 1);
    forget(action);
    const std::string refused = file_text(second_output());
    EXPECT_EQ(refused.rfind("tavro-volume: already running", 0), 0u) << refused;

    // Killed outright, the first copy leaves its lock behind.
    test_process::stop_hard(first);
    forget(first);
    const pid_t third = start_program();
    window = program_window(third);
    ASSERT_NE(window, 0u) << file_text(output_path());
    ASSERT_NO_FATAL_FAILURE(close_program(third, window));
    EXPECT_EQ(file_text(settings_file()).find("value = 40.0\n") != std::string::npos, true);
}

struct SignalRow {
    const char* name;
    int number;
};

class EndedBySignal : public SessionTest, public testing::WithParamInterface<SignalRow> {};

TEST_P(EndedBySignal, StoresWhatTheWindowShowsAndEndsWithZero)
{
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(settings_file()); }));
    const auto g = x.geometry(window);
    x.click(g.x + 12 + 4, g.y + g.height / 2);  // Mute
    ASSERT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    // Well inside the 300 ms before the deferred save.
    ::kill(program, GetParam().number);
    EXPECT_EQ(test_process::wait_exit(program, 20s), 0);
    running.clear();
    EXPECT_NE(file_text(settings_file()).find("[Volume]\nvalue = 0.0\n"), std::string::npos)
        << file_text(settings_file());
    EXPECT_EQ(file_text(output_path()), "");
}

INSTANTIATE_TEST_SUITE_P(Table, EndedBySignal,
                         testing::Values(SignalRow{"Terminate", SIGTERM},
                                         SignalRow{"Interrupt", SIGINT},
                                         SignalRow{"HangUp", SIGHUP}),
                         CaseName());

TEST_F(SessionTest, FileSizeLimitFailsTheSaveLikeAFullDisk)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());  // no lock file to write
    const std::string earlier = "[Window]\nx = 10\ny = 20\n\n[Volume]\nvalue = 55.0\n\n";
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file()) << earlier;
    ASSERT_NO_FATAL_FAILURE(start_listener());
    const pid_t program = start_program_with({"prlimit", "--fsize=16", "--", TAVRO_PROGRAM}, {},
                                             output_path());
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    const auto g = x.geometry(window);
    x.click(g.x + 12 + 4, g.y + g.height / 2);  // Mute
    ASSERT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));  // status 0, not SIGXFSZ
    EXPECT_EQ(file_text(settings_file()), earlier);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(settings_dir()))
        ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left beside it";
}

TEST_F(SessionTest, NoDisplaySaysWhyInOneLineAndFails)
{
    test_process::Options options;
    options.env = {"DISPLAY=:31999", "QT_QPA_PLATFORM=xcb", "HOME=" + home.path().string(),
                   "DBUS_SESSION_BUS_ADDRESS=" + bus_address};
    options.output_path = output_path().string();
    const pid_t program = test_process::spawn({TAVRO_PROGRAM}, options);
    const auto status = test_process::wait_exit(program, 20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string said = file_text(output_path());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("could not connect to display :31999"), std::string::npos) << said;
}

// A launcher may ask to open files or run an action; the program has
// neither, and says so instead of answering with an empty success.
TEST_F(SessionTest, OpenAndAnUnknownActionAnswerWithAnErrorAndActivateShows)
{
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    const auto call = [&](const std::vector<std::string>& method_and_arguments) {
        std::vector<std::string> argv{"sh", "-c", "exec gdbus \"$@\" 2>&1", "gdbus", "call",
                                      "--address", bus_address, "--dest", tavro::APP_ID,
                                      "--object-path", "/org/tavro/TavroVolume", "--method"};
        argv.insert(argv.end(), method_and_arguments.begin(), method_and_arguments.end());
        return test_process::capture(argv, {});
    };
    const std::string opened =
        call({"org.freedesktop.Application.Open", "['file:///tmp/some.ini']", "{}"});
    EXPECT_NE(opened.find("org.freedesktop.DBus.Error.NotSupported"), std::string::npos) << opened;
    EXPECT_NE(opened.find("Tavro Volume opens no files"), std::string::npos) << opened;
    const std::string acted =
        call({"org.freedesktop.Application.ActivateAction", "no-such-action", "[]", "{}"});
    EXPECT_NE(acted.find("org.freedesktop.DBus.Error.NotSupported"), std::string::npos) << acted;
    EXPECT_NE(acted.find("Tavro Volume has no action no-such-action"), std::string::npos) << acted;
    EXPECT_EQ(call({"org.freedesktop.Application.Activate", "{}"}), "()\n");
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

// A session bus that takes connections and never answers: the program
// waits for it no longer than its patience, then starts as with no bus.
struct SilentBusRow {
    const char* name;
    bool stopped_daemon;  // else a socket that accepts and never reads
};

class SilentBus : public SessionTest, public testing::WithParamInterface<SilentBusRow> {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (GetParam().stopped_daemon) {
            ASSERT_NO_FATAL_FAILURE(use_own_bus());
            bus->freeze();
            return;
        }
        ASSERT_NO_FATAL_FAILURE(listen_silently());
    }
};

TEST_P(SilentBus, WindowShowsAndTheLockKeepsASecondCopyOut)
{
    const pid_t program = start_program();
    // Found within the probe's patience and some seconds more.
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u) << "the window never showed";
    const pid_t second = start_program_with({TAVRO_PROGRAM}, {}, second_output());
    EXPECT_EQ(test_process::wait_exit(second, 30s), 1);
    forget(second);
    const std::string said = file_text(second_output());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 1);
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

INSTANTIATE_TEST_SUITE_P(Table, SilentBus,
                         testing::Values(SilentBusRow{"StoppedDaemon", true},
                                         SilentBusRow{"SocketThatNeverAnswers", false}),
                         CaseName());

// A signal while start-up waits for the bus ends the program at once,
// whether it waits to learn that the bus answers at all (a socket that
// never does) or, with a bus that has answered that, in the middle of its
// claim (a bus that lets the client offer and then says nothing more). The
// test's socket tells when the program waits there.
struct WaitRow {
    const char* name;
    bool bus_authenticates;
};

class SignalWhileStartUpWaits : public SessionTest, public testing::WithParamInterface<WaitRow> {};

TEST_P(SignalWhileStartUpWaits, ForTheBusEndsAtOnceWithZero)
{
    std::unique_ptr<FakeBus> slow;
    if (GetParam().bus_authenticates) {
        slow = std::make_unique<FakeBus>((home.path() / "slow-bus").string(), false,
                                         "OK 0123456789abcdef0123456789abcdef\r\n");
        ASSERT_TRUE(slow->ready());
        bus_address = slow->address();
    } else {
        ASSERT_NO_FATAL_FAILURE(listen_silently());
    }
    const pid_t program = start_program();
    if (slow) {
        // The probe's offer, then the claim's own connection's.
        ASSERT_TRUE(wait_until([&] { return slow->offers() >= 2; })) << "the claim never began";
    } else {
        pollfd knock{silent, POLLIN, 0};
        ASSERT_EQ(::poll(&knock, 1, 20000), 1) << "the program never asked the bus";
    }
    // Held there, however slowly this test runs from here on, and signalled.
    ::kill(program, SIGSTOP);
    ::kill(program, SIGTERM);
    ::kill(program, SIGCONT);
    EXPECT_EQ(test_process::wait_exit(program, 20s), 0);
    running.clear();
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "nothing changed, nothing stored";
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 0);
}

INSTANTIATE_TEST_SUITE_P(, SignalWhileStartUpWaits,
                         testing::Values(WaitRow{"AsksWhetherTheBusAnswers", false},
                                         WaitRow{"ClaimsItsName", true}),
                         CaseName());

// Two launches with the same HOME: one copy per user in every mode. A
// second launch that reaches the first over the bus raises it (status 0);
// one that can't is refused by the lock (status 1, one line).
struct TwoLaunchesRow {
    const char* name;
    bool second_has_the_bus;
    bool bus_dies_first;
    bool first_stopped;  // frozen, as by a debugger: it can't answer
    int second_status;
};

class TwoLaunches : public SessionTest, public testing::WithParamInterface<TwoLaunchesRow> {};

TEST_P(TwoLaunches, ExactlyOneWindow)
{
    const TwoLaunchesRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(use_own_bus());
    const pid_t first = start_program();
    const unsigned long window = program_window(first);
    ASSERT_NE(window, 0u);
    if (row.bus_dies_first)
        bus.reset();
    if (row.first_stopped)
        ::kill(first, SIGSTOP);
    if (!row.second_has_the_bus)
        bus_address = "unix:path=" + (home.path() / "no-bus").string();
    const pid_t second = start_program_with({TAVRO_PROGRAM}, {}, second_output());
    EXPECT_EQ(test_process::wait_exit(second, 30s), row.second_status);
    forget(second);
    if (row.first_stopped)
        ::kill(first, SIGCONT);
    const std::string said = file_text(second_output());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), row.second_status == 0 ? 0 : 1)
        << said;
    EXPECT_EQ(x.count_windows(tavro::APP_TITLE), 1);
    ASSERT_NO_FATAL_FAILURE(close_program(first, window));
}

INSTANTIATE_TEST_SUITE_P(Table, TwoLaunches,
                         testing::Values(TwoLaunchesRow{"BothOnTheBus", true, false, false, 0},
                                         TwoLaunchesRow{"SecondWithoutABus", false, false, false, 1},
                                         TwoLaunchesRow{"BusDiedBetween", true, true, false, 1},
                                         TwoLaunchesRow{"FirstStopped", true, false, true, 1}),
                         CaseName());

// The launcher's way in: a call to the name while nobody owns it makes
// the bus start the program, and hands the call over the moment the name
// is taken. The program must be ready to answer by then: the window shows
// and the call is answered, not refused for an object not there yet.
TEST_F(SessionTest, LauncherActivationStartsTheProgramAndIsAnswered)
{
    std::string command = "/usr/bin/env";
    for (const std::string& setting : x.env())
        command += " " + setting;
    command += " HOME=" + home.path().string() + " XDG_RUNTIME_DIR=" + runtime_dir().string() +
               " " + TAVRO_PROGRAM;
    bus = std::make_unique<SessionBus>(command);
    ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
    const auto gdbus = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"sh", "-c", "exec gdbus \"$@\" 2>&1", "gdbus", "call",
                                      "--address", bus->address()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return test_process::capture(argv, {}, 40s);
    };
    const std::string answer =
        gdbus({"--dest", tavro::APP_ID, "--object-path", "/org/tavro/TavroVolume", "--method",
               "org.freedesktop.Application.Activate", "{}"});
    // The bus's child, not ours: found by its name, and ended with it.
    const std::string owner = gdbus({"--dest", "org.freedesktop.DBus", "--object-path",
                                     "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                     tavro::APP_ID});
    // "(uint32 1234,)"
    const auto digits = owner.find("uint32 ");
    const pid_t started = digits == std::string::npos ? -1 : std::atoi(owner.c_str() + digits + 7);
    const std::shared_ptr<void> end_it(nullptr, [started](void*) {
        if (started > 0)
            ::kill(started, SIGKILL);
    });
    EXPECT_EQ(answer, "()\n");
    ASSERT_GT(started, 0) << owner;
    // The bus's child, not the test's.
    const unsigned long window = x.find_window(tavro::APP_TITLE);
    ASSERT_NE(window, 0u);
    // The launcher asked for the window: it has the focus.
    EXPECT_TRUE(wait_until([&] { return x.active_window() == window; }));
    ASSERT_TRUE(x.request_close(window));
    // Gone, or a zombie its parent, the bus, has yet to collect.
    EXPECT_TRUE(wait_until([&] {
        const std::string stat = file_text("/proc/" + std::to_string(started) + "/stat");
        const auto state = stat.rfind(')');
        return stat.empty() || (state != std::string::npos && stat.substr(state + 2, 1) == "Z");
    })) << "it ends when closed";
}

}  // namespace
