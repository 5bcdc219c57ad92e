// SPDX-License-Identifier: MIT
// Which of the user's games follow the level, as `tavro-volume --status`
// says it: real OpenAL programs of the tests' own under tavro-openal-run
// (one holding the port, a 32-bit one under qemu-i386 following the
// settings file, one whose OpenAL can't be controlled), each forgotten as
// it ends, however it ends; and what must never be listed.
#include "followers/followers.h"
#include "tests/support/another_user.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string I386_BUILD = TAVRO_I386_BUILD;

class Followers : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(folder.path() / "alsoft.conf") << "[general]\ndrivers = null\n";
        const auto settings = folder.path() / "Library/Application Support/Tavro Volume";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "tavro_openal_volume.ini") << "[Volume]\nvalue = 45.0\n";
        // tavro-openal-run as installed: each game finds the library of its
        // word size through the loader's $LIB.
        std::filesystem::create_directories(folder.path() / "usr/bin");
        std::filesystem::copy_file(TAVRO_OPENAL_RUN, run());
        library_in("lib/" TAVRO_MULTIARCH, TAVRO_GAIN_LIBRARY);
        if (!I386_BUILD.empty())
            library_in("lib/i386-linux-gnu", I386_BUILD + "/libtavro-openal-gain.so");
    }
    void library_in(const std::string& libdir, const std::string& library)
    {
        const auto at = folder.path() / "usr" / libdir / "tavro-volume";
        std::filesystem::create_directories(at);
        std::filesystem::create_symlink(library, at / "libtavro-openal-gain.so");
    }
    std::string run() const { return (folder.path() / "usr/bin/tavro-openal-run").string(); }
    void TearDown() override
    {
        // Each game ends at the go file, a launcher's with it; one that
        // doesn't is stopped.
        std::ofstream(go()) << "";
        for (const pid_t game : games) {
            if (!test_process::wait_exit(game, 20s))
                test_process::stop(game);
        }
    }

    std::string go() const { return (folder.path() / "go").string(); }

    // A game under tavro-openal-run, playing until the test ends it.
    pid_t start_game(const std::vector<std::string>& command, const std::vector<std::string>& env = {})
    {
        test_process::Options options;
        options.env = {"HOME=" + folder.path().string(),
                       "ALSOFT_CONF=" + (folder.path() / "alsoft.conf").string()};
        options.env.insert(options.env.end(), env.begin(), env.end());
        std::vector<std::string> argv{run()};
        argv.insert(argv.end(), command.begin(), command.end());
        const pid_t game = test_process::spawn(argv, options);
        games.push_back(game);
        return game;
    }

    std::string status() const
    {
        return test_process::capture({TAVRO_PROGRAM, "--status"}, {"HOME=" + folder.path().string()});
    }

    // Waits until --status says `expected` (20 s at most); what it said last.
    std::string status_once(const std::string& expected) const
    {
        std::string said;
        wait_until([&] { return (said = status()) == expected; }, 20s);
        return said;
    }

    TempDir folder;
    std::vector<pid_t> games;
};

std::string line(pid_t pid, const std::string& rest)
{
    return "openal_player (process " + std::to_string(pid) + ", " + rest + "\n";
}

// "Level: 45%" and the lines, in order of process id.
std::string said_of(std::vector<std::pair<pid_t, std::string>> lines)
{
    std::sort(lines.begin(), lines.end());
    std::string text = "Level: 45%\n";
    for (const auto& [pid, words] : lines)
        text += words;
    return text;
}

TEST_F(Followers, EachGameIsSaidAsItFollowsAndForgottenAsItEnds)
{
    EXPECT_EQ(status(), "Level: 45%\nNo game follows it now.\n");
    const pid_t holder = start_game({TAVRO_OPENAL_PLAYER, "linked", "one", go()});
    const std::string holding = line(holder, "64-bit): follows it, holding the port");
    ASSERT_EQ(status_once("Level: 45%\n" + holding), "Level: 45%\n" + holding);

    // A game whose OpenAL has no thread-local contexts: listed, and says why.
    const pid_t stuck = start_game({TAVRO_OPENAL_PLAYER, "linked", "one", go()},
                                   {"LD_LIBRARY_PATH=" TAVRO_UNCONTROLLABLE_OPENAL});
    const std::string cannot =
        line(stuck, "64-bit): can't be controlled: this OpenAL has no thread-local contexts");
    std::vector<std::pair<pid_t, std::string>> lines{{holder, holding}, {stuck, cannot}};
    ASSERT_EQ(status_once(said_of(lines)), said_of(lines));
    // Its thread only waits: nothing wakes it while the game plays.
    const auto switches = [&] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(stuck) + "/task")) {
            if (file_text(task.path() / "comm") != "tavro-nogain\n")
                continue;
            long total = 0;
            std::istringstream status(file_text(task.path() / "status"));
            for (std::string line; std::getline(status, line);) {
                if (line.find("ctxt_switches:") != std::string::npos)
                    total += std::stol(line.substr(line.find(':') + 1));
            }
            return total;
        }
        return -1L;
    };
    const long before = switches();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(switches(), before) << "the waiting thread was woken";
    if (!I386_BUILD.empty() && ::access("/usr/bin/qemu-i386", X_OK) == 0) {
        // The port is held: the 32-bit game follows the settings file.
        const pid_t follower =
            start_game({"qemu-i386", I386_BUILD + "/tests/openal/openal_player", "dlsym", "one", go()});
        lines.emplace_back(follower, line(follower, "32-bit): follows it through the settings file"));
        ASSERT_EQ(status_once(said_of(lines)), said_of(lines));
        // Killed: gone at once, the others as they were.
        test_process::stop_hard(follower);
        games.pop_back();
        lines.pop_back();
    }
    ASSERT_EQ(status_once(said_of(lines)), said_of(lines));

    // Ended: none follows; the one that can't be controlled is still said.
    test_process::stop(holder);
    games.erase(std::find(games.begin(), games.end(), holder));
    EXPECT_EQ(status_once("Level: 45%\nNo game follows it now.\n" + cannot),
              "Level: 45%\nNo game follows it now.\n" + cannot);
}

// A launcher script that the library is loaded into, and that starts the
// game, makes no context: only the game is listed.
TEST_F(Followers, ALauncherIsNotListedItsGameIs)
{
    const pid_t launcher = start_game(
        {"sh", "-c", std::string(TAVRO_OPENAL_PLAYER) + " linked one " + go() + "; true"});
    std::string said;
    ASSERT_TRUE(wait_until([&] { return (said = status()).find("openal_player (process") != std::string::npos; },
                           20s))
        << said;
    EXPECT_EQ(said.find("(process " + std::to_string(launcher) + ","), std::string::npos) << said;
    EXPECT_EQ(said.find("sh (process"), std::string::npos) << said;
}

// A game in a network of its own (a sandbox's) hears none of the window's
// datagrams: not listed, though its library runs.
TEST_F(Followers, AGameInANetworkOfItsOwnIsNotListed)
{
    test_process::Options options;
    options.env = {"HOME=" + folder.path().string(),
                   "ALSOFT_CONF=" + (folder.path() / "alsoft.conf").string()};
    const pid_t sandboxed =
        test_process::spawn({"unshare", "--net", run(), TAVRO_OPENAL_PLAYER, "linked", "one", go()}, options);
    games.push_back(sandboxed);
    const auto runs_our_thread = [&] {
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(sandboxed) + "/task")) {
            if (file_text(task.path() / "comm") == "tavro-gain\n")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until(runs_our_thread, 20s)) << "the sandboxed game never made a context";
    const auto found = tavro::find_followers();
    ASSERT_TRUE(found.has_value());
    for (const tavro::Follower& follower : *found)
        EXPECT_NE(follower.pid, sandboxed) << tavro::follower_line(follower);
}

// A program that names a thread as the library does but has no library of
// ours is no game; nor is another user's program that has both.
TEST_F(Followers, ANameAloneOrAnotherUsersProgramIsNeverListed)
{
    const auto named_thread_then_wait = [](int ready_fd) {
        pthread_t thread;
        ::pthread_create(
            &thread, nullptr, [](void*) -> void* {
                ::pause();
                return nullptr;
            },
            nullptr);
        ::pthread_setname_np(thread, "tavro-gain");
        (void)!::write(ready_fd, "r", 1);
        ::pause();
    };
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t named = ::fork();
    if (named == 0) {
        named_thread_then_wait(ready[1]);
        ::_exit(0);
    }
    pid_t foreign = -1;
    if (another_user::unavailable().empty()) {
        foreign = ::fork();
        if (foreign == 0) {
            // The gain library mapped, a thread named as its own: all but
            // the owner.
            if (::setgid(another_user::UID) != 0 || ::setuid(another_user::UID) != 0)
                ::_exit(1);
            ::dlopen(TAVRO_GAIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            named_thread_then_wait(ready[1]);
            ::_exit(0);
        }
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    if (foreign > 0) {
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    const auto found = tavro::find_followers();
    ASSERT_TRUE(found.has_value());
    for (const tavro::Follower& follower : *found) {
        EXPECT_NE(follower.pid, named) << tavro::follower_line(follower);
        EXPECT_NE(follower.pid, foreign) << tavro::follower_line(follower);
    }
    for (const pid_t child : {named, foreign}) {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
}

TEST(FollowerText, NamesAreJoinedAndShownSafe)
{
    const auto follower = [](const char* name, tavro::Following following) {
        tavro::Follower made;
        made.name = name;
        made.following = following;
        return made;
    };
    using tavro::Following;
    EXPECT_EQ(tavro::following_names({}), "");
    EXPECT_EQ(tavro::following_names({follower("a", Following::holding_port)}), "a");
    EXPECT_EQ(tavro::following_names({follower("a", Following::holding_port),
                                      follower("b", Following::settings_file)}),
              "a and b");
    EXPECT_EQ(tavro::following_names({follower("a", Following::holding_port),
                                      follower("x", Following::not_controlled),
                                      follower("b", Following::settings_file),
                                      follower("c", Following::settings_file)}),
              "a, b and c");
    struct Row {
        std::string raw, shown;
    } rows[] = {{"Game.exe", "Game.exe"},
                {"sp\xc3\xa9l", "sp\xc3\xa9l"},          // é, whole
                {"a\tb\nc\x7f", "a?b?c?"},               // control characters
                {"\xc2\x85x", "?x"},                     // a C1 control, U+0085
                {"\xff\xfe", "??"},                      // no UTF-8 at all
                {"\xc3", "?"},                           // cut short
                {"\xe0\x80\xaf", "???"},                 // an overlong form
                {"\xed\xa0\x80", "???"},                 // a surrogate
                {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae"}};  // 🎮
    for (const Row& row : rows)
        EXPECT_EQ(tavro::shown_name(row.raw), row.shown) << row.raw;
    EXPECT_FALSE(tavro::find_followers("/no/such/proc").has_value()) << "can't be known there";
    tavro::Follower windows = follower("Game.exe", Following::settings_file);
    windows.pid = 4300;
    windows.bits = 32;
    windows.windows = true;
    EXPECT_EQ(tavro::follower_line(windows),
              "Game.exe (process 4300, 32-bit, Windows under Wine): follows it through the settings file");
}

}  // namespace
