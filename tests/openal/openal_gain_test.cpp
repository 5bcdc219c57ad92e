// SPDX-License-Identifier: MIT
// The preloaded gain library inside an OpenAL program of the tests' own,
// run unchanged under tavro-openal-run, with gains from a real sender.
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "tests/openal/openal_fixture.h"
#include "tests/support/another_user.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;


// The gain heard is the program's own times ours, and the program sees
// only its own; another OpenAL wrapper preloaded before or after ours (one
// that finds what it wraps with dlsym(RTLD_NEXT)) adds its own effect, a
// half, and neither leads back to itself.
struct StackRow {
    const char* name;
    const char* preload;  // LD_PRELOAD given to tavro-openal-run
    const char* said;
};

// The program's own gain, read back linked, and through alGetListenerfv
// found with dlsym and with alGetProcAddress.
#define OWN_READ_BACK(gain) \
    "own " gain "\nown-v " gain "\nown-dlsym-v " gain "\nown-proc-v " gain "\n"

class OwnGain : public OpenALGainTest, public testing::WithParamInterface<StackRow> {};

TEST_P(OwnGain, HeardIsTheProgramsOwnTimesOursAndTheProgramSeesOnlyItsOwn)
{
    if (*GetParam().preload)
        extra_env.push_back("LD_PRELOAD=" + with_paths(GetParam().preload));
    ASSERT_NO_FATAL_FAILURE(start_host({"own-gain"}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    , OwnGain,
    testing::Values(
        StackRow{"Alone", "", "ready\nheard 0.25\n" OWN_READ_BACK("0.5")},
        StackRow{"AnotherWrapperAfterOurs", "WRAPPER", "ready\nheard 0.125\n" OWN_READ_BACK("0.5")},
        // The wrapper hands ours the half it lets through, and the program
        // reads back what ours was given.
        StackRow{"AnotherWrapperBeforeOurs", "WRAPPER:OURS",
                 "ready\nheard 0.125\n" OWN_READ_BACK("0.25")}),
    CaseName());

// The program sets its own gain while a gain of ours is being applied
// (the tests' wrapper, after ours, holds the program's call on its way to
// OpenAL until ours has applied 0.25): the program's own 0.5 ends times
// the new gain (and the wrapper's half), not the one before.
TEST_F(OpenALGainTest, OwnGainSetWhileOursArrivesEndsTimesTheNewOne)
{
    // The program's third: after ours at the context's making and its own
    // first.
    extra_env = {"LD_PRELOAD=" + with_paths("WRAPPER"), "WRAPPER_HOLD=3"};
    ASSERT_NO_FATAL_FAILURE(start_host({"held-set"}));
    ASSERT_TRUE(wait_until([&] { return said().find("holding") != std::string::npos; })) << said();
    EXPECT_TRUE(send_until("0.2500", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nholding\nheard 0.0625\n");
}

// With context A current for the process and B for the thread, the gain
// the program sets is B's, as OpenAL takes it: each is heard at its own
// gain times ours.
TEST_F(OpenALGainTest, OwnGainGoesToTheThreadsContextOverTheProcesss)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"two-current"}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("B ") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nA 0.5\nB 0.25\n");
}

// A context made after our gain arrived gets it without waiting for the
// next gain, and starts with the program's own level at its default: the
// gone context's entry (at what may be the same address) is forgotten.
TEST_F(OpenALGainTest, NewContextStartsAtOurGainWithItsOwnLevelFresh)
{
    const auto go = folder.path() / "go";
    ASSERT_NO_FATAL_FAILURE(start_host({"renew", go.string()}));
    EXPECT_TRUE(send_until("0.2500", [&] { return said().find("first") != std::string::npos; }));
    // No gain is sent from here on; any still on its way lands first.
    std::this_thread::sleep_for(200ms);
    std::ofstream(go.string()) << "";
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nfirst 0.125\nheard 0.25\nown 1\n");
}

// The window's probe may hold the port for an instant just as the program
// makes its first context: the library waits it out instead of giving up.
TEST_F(OpenALGainTest, PortHeldForAnInstantAtTheFirstContextIsWaitedOut)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"held-first"}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nheard 0.25\n" OWN_READ_BACK("0.5"));
}

TEST_F(OpenALGainTest, ContextsComeAndGoWhileGainsArrive)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"churn", "3"}));
    std::optional<int> status;
    for (int i = 0; !status && i < 4000; ++i) {
        tavro::send_datagram(sender, i % 2 ? "0.2500" : "0.7500", tavro::HOST, tavro::PORT);
        std::this_thread::sleep_for(5ms);
        status = test_process::wait_exit(host, 0ms);
    }
    if (status)
        host = -1;
    else
        status = ended();
    EXPECT_EQ(status, 0) << said();
    EXPECT_EQ(said(), "ready\n");
}

// A program that starts another with exec hands it none of the library's
// descriptors.
TEST_F(OpenALGainTest, ExecHandsOnNoDescriptorOfOurs)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"exec"}));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\ninherited none\n");
}

// Once the program's exit is under way the library's thread uses no CPU,
// however long the program's own exit handlers take.
TEST_F(OpenALGainTest, ThreadRestsWhileASlowExitRuns)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"slow-exit"}));
    EXPECT_EQ(ended(), 0);
    const std::string text = said();
    const auto at = text.find("exit-cpu ");
    ASSERT_NE(at, std::string::npos) << text;
    // A thread that spins uses about 100 ticks in that second.
    EXPECT_LE(std::atoi(text.c_str() + at + 9), 5) << text;
}

// An engine that restarts its sound system unloads OpenAL and loads it
// again, here at another address: the new one obeys as the first did, at
// the level heard before. With the machine's OpenAL, where it unloads
// (OpenAL Soft 1.24 stays loaded once loaded: Debian 13's), and with an
// OpenAL of the tests' own, which always does.
struct ReloadRow {
    const char* name;
    bool stand_in;
};

class OpenALReload : public OpenALGainTest, public testing::WithParamInterface<ReloadRow> {};

TEST_P(OpenALReload, UnloadedAndLoadedElsewhereObeysAgain)
{
    if (GetParam().stand_in)
        extra_env.push_back(std::string("LD_LIBRARY_PATH=") + TAVRO_STAND_IN_OPENAL);
    ASSERT_NO_FATAL_FAILURE(start({TAVRO_OPENAL_RUN, TAVRO_DLSYM_HOST}, {"reload"}));
    const bool started = send_until("0.5000", [&] {
        return said().find("start") != std::string::npos ||
               said().find("unloaded no") != std::string::npos;
    });
    if (!GetParam().stand_in && said().find("unloaded no") != std::string::npos) {
        EXPECT_EQ(ended(), 3);
        GTEST_SKIP() << "this machine's OpenAL stays loaded once loaded";
    }
    EXPECT_TRUE(started) << said();
    EXPECT_TRUE(send_until("0.2500", [&] { return said().find("heard 0.125") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nheard 0.25\nmoved yes\nstart 0.25\nheard 0.125\n");
}

INSTANTIATE_TEST_SUITE_P(, OpenALReload,
                         testing::Values(ReloadRow{"TheMachinesOpenAL", false},
                                         ReloadRow{"AnOpenALThatAlwaysUnloads", true}),
                         CaseName());

// A program that closes every descriptor (a daemon's close_range) and
// opens a file of its own under the number of the library's wake-up
// descriptor, or of its socket: the library's thread ends at its next
// wake-up rather than spin on, read, write or close that file, and the
// program keeps the level it had. The program's own eventfd is the same
// file to fstat as the library's was; only its owner, another thread,
// tells it apart.
struct ClosedRow {
    const char* name;
    const char* which;
    const char* at_exit;
};

class ClosedDescriptors : public OpenALGainTest, public testing::WithParamInterface<ClosedRow> {};

TEST_P(ClosedDescriptors, EndTheThreadQuietly)
{
    const auto log = folder.path() / "program.log";
    ASSERT_NO_FATAL_FAILURE(start_host({"close-all", log.string(), GetParam().which}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("thread") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), std::string("ready\nthread ended\nkept yes\n") + GetParam().at_exit);
}

INSTANTIATE_TEST_SUITE_P(
    , ClosedDescriptors,
    testing::Values(ClosedRow{"Wake", "wake", "log 0\n"}, ClosedRow{"Port", "port", "log 0\n"},
                    ClosedRow{"WakeNumberHoldsTheProgramsOwnEventfd", "wake-eventfd",
                              "eventfd open 0\n"}),
    CaseName());

// With another listener holding the port, the window's datagrams go
// there: the program follows the level the window saves instead, 0.6 and
// then 0.8 here, through a link into another folder, and after its
// folder was removed, moved aside, or made only after the program started;
// the last level read stays meanwhile, never the default of 1.
enum class Before { file, link_elsewhere, nothing };
enum class Change { none, folder_removed, folder_moved_aside };

struct FollowRow {
    const char* name;
    Before before;
    Change change;
    const char* watching;  // the folders watched then, "~" for HOME
    const char* first;     // the gain heard at first: the program's 0.5 times ours
};

class FollowsTheSettingsFile : public OpenALGainTest, public testing::WithParamInterface<FollowRow> {
protected:
    std::vector<std::string> gains() const
    {
        std::vector<std::string> found;
        std::istringstream lines(said());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("gain ", 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    bool heard(const std::string& gain) const
    {
        const auto all = gains();
        return std::find(all.begin(), all.end(), "gain " + gain) != all.end();
    }
};

TEST_P(FollowsTheSettingsFile, LastLevelReadStaysUntilTheNextSave)
{
    const FollowRow& row = GetParam();
    const tavro::UdpSocket holder = tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 1s);
    ASSERT_NE(holder, tavro::NO_SOCKET);
    const auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::path saved_in = settings_folder();
    const char* saved_as = "tavro_openal_volume.ini";
    if (row.before == Before::file)
        store_level("40.0");
    if (row.before == Before::link_elsewhere) {
        std::filesystem::create_directories(settings_folder());
        std::filesystem::create_symlink("../../../elsewhere/kept.ini",
                                        settings_folder() / "tavro_openal_volume.ini");
        saved_in = elsewhere;
        saved_as = "kept.ini";
        store_level("40.0", saved_in, saved_as);
    }
    extra_env.push_back("TAVRO_GAIN_DEBUG=1");
    const auto go = folder.path() / "go";
    ASSERT_NO_FATAL_FAILURE(start_host({"follow-all", go.string()}));
    ASSERT_TRUE(wait_until([&] { return heard(row.first); })) << said();
    if (row.change == Change::folder_removed)
        std::filesystem::remove_all(settings_folder());
    if (row.change == Change::folder_moved_aside)
        std::filesystem::rename(settings_folder(), folder.path() / "aside");
    std::string watching = "(watching " + std::string(row.watching) + ")\n";
    for (auto at = watching.find('~'); at != std::string::npos; at = watching.find('~'))
        watching.replace(at, 1, folder.path().string());
    ASSERT_TRUE(wait_until([&] { return said().find(watching) != std::string::npos; })) << said();
    store_level("60.0", saved_in, saved_as);
    EXPECT_TRUE(wait_until([&] { return heard("0.3"); })) << said();
    store_level("80.0", saved_in, saved_as);
    EXPECT_TRUE(wait_until([&] { return heard("0.4"); })) << said();
    std::ofstream(go.string()) << "";
    EXPECT_EQ(ended(), 0);
    tavro::close_udp_socket(holder);
    EXPECT_EQ(gains(), (std::vector<std::string>{"gain " + std::string(row.first), "gain 0.3",
                                                 "gain 0.4"}))
        << said();
    // What it follows is said when that changes, not at each save.
    std::vector<std::string> following;
    std::istringstream lines(said());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("tavro-openal-gain: following ", 0) == 0)
            following.push_back(line);
    }
    EXPECT_TRUE(std::adjacent_find(following.begin(), following.end()) == following.end()) << said();
    if (row.change == Change::none && row.before == Before::file) {
        EXPECT_EQ(following.size(), 1u) << said();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FollowsTheSettingsFile,
    testing::Values(
        FollowRow{"SavedInItsFolder", Before::file, Change::none,
                  "~/Library/Application Support/Tavro Volume", "0.2"},
        FollowRow{"LinkIntoAnotherFolder", Before::link_elsewhere, Change::none,
                  "~/Library/Application Support/Tavro Volume, ~/elsewhere", "0.2"},
        FollowRow{"FolderRemovedThenMadeAgain", Before::file, Change::folder_removed,
                  "~/Library/Application Support", "0.2"},
        FollowRow{"FolderMovedAsideThenMadeAgain", Before::file, Change::folder_moved_aside,
                  "~/Library/Application Support", "0.2"},
        FollowRow{"FolderMadeAfterTheProgramStarted", Before::nothing, Change::none, "~",
                  "0.5"}),
    CaseName());

// The program's exit never waits for the library's thread, even while it
// waits out a port that another listener holds (a second of patience,
// which the exit used to wait for). The program itself tells how long the
// exit handlers registered after its own kept it.
TEST_F(OpenALGainTest, ExitIsNotHeldByTheWaitForThePort)
{
    const tavro::UdpSocket holder = tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 1s);
    ASSERT_NE(holder, tavro::NO_SOCKET);
    ASSERT_NO_FATAL_FAILURE(start_host({"quick"}));
    EXPECT_EQ(ended(), 0);
    tavro::close_udp_socket(holder);
    const std::string text = said();
    const auto held = text.find("held ");
    ASSERT_NE(held, std::string::npos) << text;
    EXPECT_LT(std::atoi(text.c_str() + held + 5), 500) << "half of the patience: " << text;
    EXPECT_EQ(text.find("tavro-openal-gain"), std::string::npos) << text;
}

// While nothing happens the library's thread sleeps: no timer wakes it;
// and it takes none of the program's signals.
TEST_F(OpenALGainTest, IdleThreadIsNeverWoken)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"idle", "5"}));
    EXPECT_EQ(ended(), 0);
    const std::string text = said();
    ASSERT_EQ(text.rfind("ready\nwoken ", 0), 0u) << text;
    EXPECT_LE(std::atoi(text.c_str() + 12), 2) << text;
    // Signals are the program's: the thread blocks every one it can.
    const auto blocked = text.find("blocked ");
    ASSERT_NE(blocked, std::string::npos) << text;
    const unsigned long long mask = std::stoull(text.substr(blocked + 8), nullptr, 16);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                             SIGCHLD, SIGCONT, SIGWINCH})
        EXPECT_TRUE(mask >> (signal - 1) & 1) << "signal " << signal << " in " << text;
}

// A forked child runs as a program of its own: it has none of the
// parent's thread or port, gets the stored level at its own first context
// and exits cleanly; the parent goes on obeying.
TEST_F(OpenALGainTest, ForkedChildIsAProgramOfItsOwn)
{
    // OpenAL's memory for the parent's device is the parent threads' alone.
    extra_env.push_back("LSAN_OPTIONS=suppressions=" TAVRO_OPENAL_LSAN_SUPPRESSIONS);
    store_level("40.0");
    ASSERT_NO_FATAL_FAILURE(start_host({"fork"}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "child 0.4 thread yes port no\nchild-status 0\nready\nstart 0.2\nheard 0.25\n");
}

// A launcher script that starts the game: the game obeys, and the shell,
// which never uses OpenAL, is left as it was (nothing said, no port held).
TEST_F(OpenALGainTest, ShellLauncherStartsAGameThatObeys)
{
    ASSERT_NO_FATAL_FAILURE(start({TAVRO_OPENAL_RUN, "/bin/sh", "-c",
                                   std::string(TAVRO_OPENAL_HOST) + " own-gain; echo shell-done"},
                                  {}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\nheard 0.25\n" OWN_READ_BACK("0.5") "shell-done\n");
}

TEST_F(OpenALGainTest, WithNoContextItDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start_host({"no-context"}));
    EXPECT_FALSE(tavro::udp_port_in_use(tavro::HOST, tavro::PORT)) << "no port is held";
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), "ready\n");
}

// What is heard, by every way a program reaches OpenAL: a player of the
// tests' own records its tracks (square waves at half of full scale) on
// OpenAL Soft's wave output. The stored level (25 %) holds from the first
// 10 ms of the first track; a gain sent later (0.5) from the first 10 ms
// of each context made after it.
struct ReachRow {
    const char* name;
    const char* how;
    const char* contexts;
};

class HeardFromTheFirstSample : public OpenALGainTest, public testing::WithParamInterface<ReachRow> {
protected:
    void start_game(const std::vector<std::string>& command)
    {
        extra_env.push_back(game.openal_config());
        ASSERT_NO_FATAL_FAILURE(start(command, {}));
        ASSERT_TRUE(wait_until([] { return tavro::udp_port_in_use(tavro::HOST, tavro::PORT); }))
            << said();
    }
    RecordedGame game{folder.path(), "game"};
};

TEST_P(HeardFromTheFirstSample, StoredLevelThenOurs)
{
    constexpr double FULL = RecordedGame::FULL;
    store_level("25.0");
    ASSERT_NO_FATAL_FAILURE(start_game({TAVRO_OPENAL_RUN, TAVRO_OPENAL_PLAYER, GetParam().how,
                                        GetParam().contexts, game.go_file()}));
    tavro::send_datagram(sender, "0.5000", tavro::HOST, tavro::PORT);
    const std::size_t wanted = std::string_view(GetParam().contexts) == "each" ? 3 : 1;
    EXPECT_TRUE(wait_until([&] {
        const auto levels = game.levels();
        return std::count_if(levels.begin(), levels.end(),
                             [&](double level) { return level > 0.4 * FULL; }) >= static_cast<long>(wanted);
    }, 60s)) << "no track at the gain sent";
    game.end();
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said().find("tavro-openal-gain"), std::string::npos) << said();

    const auto levels = game.levels();
    ASSERT_GE(levels.size(), 2u);
    EXPECT_NEAR(levels.front(), 0.25 * FULL, 0.02 * FULL) << "the first 10 ms: " << game.seen();
    // Each track's first 10 ms at the stored level until the gain came,
    // then at the gain sent: never louder.
    const auto first_sent = std::find_if(levels.begin(), levels.end(),
                                         [&](double level) { return level > 0.4 * FULL; });
    for (auto at = levels.begin(); at != levels.end(); ++at)
        EXPECT_NEAR(*at, (at < first_sent ? 0.25 : 0.5) * FULL, 0.02 * FULL) << game.seen();
}

INSTANTIATE_TEST_SUITE_P(
    , HeardFromTheFirstSample,
    testing::Values(ReachRow{"Linked", "linked", "one"},
                    ReachRow{"DlopenAndDlsym", "dlsym", "one"},
                    ReachRow{"GetProcAddress", "getprocaddress", "one"},
                    ReachRow{"LinkedNewContextPerTrack", "linked", "each"},
                    ReachRow{"DlsymNewContextPerTrack", "dlsym", "each"}),
    CaseName());

// A real interpreter that loads OpenAL through dlopen and dlsym (Python's
// ctypes), unchanged: nothing stored, so full at first; then 0.25 and 1.0
// as they are sent.
TEST_F(HeardFromTheFirstSample, PythonThroughCtypesObeys)
{
    ASSERT_NO_FATAL_FAILURE(start_game({TAVRO_OPENAL_RUN, "python3", TAVRO_CTYPES_PLAYER,
                                        game.go_file()}));
    tavro::send_datagram(sender, "0.2500", tavro::HOST, tavro::PORT);
    EXPECT_TRUE(wait_until([&] { return game.tracks_at(0.25) >= 1; }, 60s)) << "never at 0.25";
    const long full_before = game.tracks_at(1.0);
    tavro::send_datagram(sender, "1.0000", tavro::HOST, tavro::PORT);
    EXPECT_TRUE(wait_until([&] { return game.tracks_at(1.0) > full_before; }, 60s))
        << "never full again";
    game.end();
    EXPECT_EQ(ended(), 0);
    const auto levels = game.levels();
    EXPECT_EQ(game.tracks_at(0.25) + game.tracks_at(1.0), static_cast<long>(levels.size()))
        << game.seen();
    EXPECT_NEAR(levels.back(), RecordedGame::FULL, 0.02 * RecordedGame::FULL) << game.seen();
}

// dlsym under the library keeps its meaning: a lookup finds what it finds
// without ours (nothing before OpenAL is loaded, nothing in a library that
// lacks the name, RTLD_NEXT from a library of the program's as before, a
// library's own function of an OpenAL name), except that OpenAL's own
// functions are ours; the functions found make a
// context; another preloaded library that answers dlsym works beside
// ours, before or after it. TAVRO_GAIN_DLSYM=0 leaves every lookup alone.
struct DlsymRow {
    const char* name;
    const char* preload;  // OURS and OTHER stand for the two libraries
    const char* switches;
    const char* said;
};

class DlsymMeaning : public OpenALGainTest, public testing::WithParamInterface<DlsymRow> {};

TEST_P(DlsymMeaning, LookupsFindWhatTheyFindWithoutUs)
{
    test_process::Options options;
    options.env = {"LD_PRELOAD=" + with_paths(GetParam().preload),
                   "ALSOFT_CONF=" + config().string(), "HOME=" + folder.path().string(),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    if (*GetParam().switches)
        options.env.push_back(GetParam().switches);
    options.output_path = output().string();
    host = test_process::spawn({TAVRO_DLSYM_HOST, TAVRO_SAME_NAME}, options);
    ASSERT_GT(host, 0);
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    , DlsymMeaning,
    testing::Values(
        DlsymRow{"WithoutUs", "", "",
                 "early none none\nnext b\nopenal real\ndefault none\nlibm none\nsamename theirs\n"
                 "context yes\nhooked none\n"},
        DlsymRow{"Ours", "OURS", "",
                 "early none none\nnext b\nopenal ours\ndefault none\nlibm none\nsamename theirs\n"
                 "context yes\nhooked none\n"},
        // dlsym as the C library's, with ours preloaded: its exported
        // names are found where OpenAL's aren't.
        DlsymRow{"OursWithItsDlsymAnswersOff", "OURS", "TAVRO_GAIN_DLSYM=0",
                 "early found found\nnext b\nopenal real\ndefault found\nlibm none\n"
                 "samename theirs\ncontext yes\nhooked none\n"},
        // Only exactly "0" turns the answers off.
        DlsymRow{"OursWithItsDlsymSwitchNotExactlyZero", "OURS", "TAVRO_GAIN_DLSYM=00",
                 "early none none\nnext b\nopenal ours\ndefault none\nlibm none\nsamename theirs\n"
                 "context yes\nhooked none\n"},
        DlsymRow{"OursThenAnother", "OURS:OTHER", "",
                 "early none none\nnext b\nopenal ours\ndefault none\nlibm none\nsamename theirs\n"
                 "context yes\nhooked other\n"},
        DlsymRow{"AnotherThenOurs", "OTHER:OURS", "",
                 "early none none\nnext b\nopenal ours\ndefault none\nlibm none\nsamename theirs\n"
                 "context yes\nhooked other\n"}),
    CaseName());

// TAVRO_GAIN_DEBUG=1: a line for each step, so that a user can tell the
// library is in the game and doing its work.
TEST_F(OpenALGainTest, DebugSwitchSaysEachStep)
{
    extra_env.push_back("TAVRO_GAIN_DEBUG=1");
    store_level("40.0");
    ASSERT_NO_FATAL_FAILURE(start_host({"own-gain"}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    const std::string text = said();
    for (const std::string& line :
         {"tavro-openal-gain: loaded into " + std::string(TAVRO_OPENAL_HOST) + " (process ",
          std::string("tavro-openal-gain: OpenAL found in /"),
          std::string(" controlled, at level 0.4000\n"),
          std::string("tavro-openal-gain: holding 127.0.0.1:10787\n"),
          std::string("tavro-openal-gain: level 0.5000 applied to 1 context(s)\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
}

// Another user's program (uid 65534) sends the game 0.0000, keeping its
// socket open or closing it at once: the game never takes it, the debug
// line says why, and the game's own user's gain still comes through.
struct AnotherUserRow {
    const char* name;
    another_user::Then then;
};

class FromAnotherUser : public OpenALGainTest, public testing::WithParamInterface<AnotherUserRow> {};

TEST_P(FromAnotherUser, NeverSetsTheGamesLevel)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    extra_env.push_back("TAVRO_GAIN_DEBUG=1");
    ASSERT_NO_FATAL_FAILURE(start_host({"own-gain"}));
    ASSERT_TRUE(wait_until([&] { return said().find(":10787\n") != std::string::npos; }))
        << said();
    {
        const another_user::Sender other("0.0000", GetParam().then);
        ASSERT_TRUE(other.sent());
        // Today's drop, or the game muted.
        EXPECT_TRUE(wait_until([&] {
            return said().find("dropped a datagram from 127.0.0.1:") != std::string::npos ||
                   said().find("heard") != std::string::npos;
        })) << said();
    }
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_NE(said().find("\nheard 0.25\n"), std::string::npos)
        << "its own 0.5 times this user's 0.5, never 0: " << said();
    EXPECT_EQ(said().find("level 0.0000 applied"), std::string::npos) << said();
}

INSTANTIATE_TEST_SUITE_P(
    , FromAnotherUser,
    testing::Values(AnotherUserRow{"KeepingItsSocketOpen", another_user::Then::keeps_it_open},
                    AnotherUserRow{"ClosingItsSocketAtOnce", another_user::Then::closes_it_at_once}),
    CaseName());

// Only exactly "1" turns the debug lines on.
class DebugSwitchOff : public OpenALGainTest, public testing::WithParamInterface<const char*> {};

TEST_P(DebugSwitchOff, SaysNothing)
{
    extra_env.push_back(std::string("TAVRO_GAIN_DEBUG=") + GetParam());
    ASSERT_NO_FATAL_FAILURE(start_host({"own-gain"}));
    EXPECT_TRUE(send_until("0.5000", [&] { return said().find("heard") != std::string::npos; }));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said().find("tavro-openal-gain"), std::string::npos) << said();
}

INSTANTIATE_TEST_SUITE_P(, DebugSwitchOff, testing::Values("10", "0", "", "yes"),
                         [](const testing::TestParamInfo<const char*>& value) {
                             return "Value" + std::to_string(value.index);
                         });

// tavro-openal-run: our library first in the preload list, whatever was
// there before kept after it, not twice where it is there already, and a
// shell's statuses when the program can't be run.
struct RunRow {
    const char* name;
    std::vector<std::string> command;  // after tavro-openal-run; "HOST" is the host
    const char* earlier_preload;       // LD_PRELOAD given to tavro-openal-run
    int status;
    std::string said;  // what the program prints; "OURS" stands for our library's path
    bool from_a_folder_with_a_space = false;  // the runner and library copied there
};

class OpenALRun : public OpenALGainTest, public testing::WithParamInterface<RunRow> {};

TEST_P(OpenALRun, PreloadsOursFirstAndEndsAsAShellWould)
{
    const RunRow& row = GetParam();
    const std::filesystem::path not_runnable = folder.path() / "not-runnable";
    std::ofstream(not_runnable) << "#!/bin/sh\n";
    std::vector<std::string> argv{TAVRO_OPENAL_RUN};
    if (row.from_a_folder_with_a_space) {
        const auto spaced = folder.path() / "Tavro Volume";
        std::filesystem::create_directories(spaced);
        std::filesystem::copy_file(TAVRO_OPENAL_RUN, spaced / "tavro-openal-run");
        std::filesystem::copy_file(our_library(), spaced / "libtavro-openal-gain.so");
        argv = {(spaced / "tavro-openal-run").string()};
    }
    for (const std::string& word : row.command)
        argv.push_back(word == "HOST" ? TAVRO_OPENAL_HOST
                       : word == "NOT_RUNNABLE" ? not_runnable.string() : word);
    test_process::Options options;
    options.env = {"ASAN_OPTIONS=verify_asan_link_order=0"};
    if (row.earlier_preload)
        options.env.push_back("LD_PRELOAD=" + with_paths(row.earlier_preload));
    options.output_path = output().string();
    host = test_process::spawn(argv, options);
    ASSERT_GT(host, 0);
    EXPECT_EQ(ended(), row.status);
    const std::string expected = with_paths(row.said);
    const std::string text = said();
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenALRun,
    testing::Values(
        RunRow{"Alone", {"HOST", "preload"}, nullptr, 0, "OURS\n"},
        RunRow{"BeforeAnEarlierPreload", {"HOST", "preload"}, "libm.so.6", 0, "OURS:libm.so.6\n"},
        RunRow{"AlreadyPreloaded", {"HOST", "preload"}, "libm.so.6 OURS", 0, "libm.so.6 OURS\n"},
        // The loader splits LD_PRELOAD at spaces: refused, with a status
        // of its own, before the program starts.
        RunRow{"FromAFolderWithASpace", {"HOST", "preload"}, nullptr, 125,
               "tavro-openal-run: can't preload ", true},
        RunRow{"MissingProgram", {"/nonexistent/program"}, nullptr, 127,
               "tavro-openal-run: can't run /nonexistent/program"},
        RunRow{"ProgramThatCantRun", {"NOT_RUNNABLE"}, nullptr, 126,
               "tavro-openal-run: can't run "}),
    CaseName());

}  // namespace
