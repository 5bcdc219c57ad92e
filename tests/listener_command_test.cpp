// SPDX-License-Identifier: MIT
// tavro-listener, the program: it plays through OpenAL Soft's null output
// and takes gains on the listener's port only from its own user's
// programs.
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"
#include "tests/support/another_user.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

namespace {

struct AnotherUserRow {
    const char* name;
    another_user::Then then;
    const char* said;
};

class ListenerFromAnotherUser : public testing::TestWithParam<AnotherUserRow> {
protected:
    void TearDown() override { test_process::stop(listener); }

    std::string said() const { return file_text(home.path() / "listener.txt"); }

    // tavro-listener with OpenAL Soft's null output, once it plays.
    void start_listener(const std::vector<std::string>& options)
    {
        std::ofstream(home.path() / "alsoft.conf") << "[general]\ndrivers = null\n";
        test_process::Options how;
        how.env = {"HOME=" + home.path().string(),
                   "ALSOFT_CONF=" + (home.path() / "alsoft.conf").string()};
        how.output_path = (home.path() / "listener.txt").string();
        std::vector<std::string> command{TAVRO_LISTENER};
        command.insert(command.end(), options.begin(), options.end());
        listener = test_process::spawn(command, how);
        ASSERT_GT(listener, 0);
        ASSERT_TRUE(wait_until([&] { return said().find("playing on") != std::string::npos; }))
            << said();
    }

    TempDir home;
    pid_t listener = -1;
};

// Another user's program sends 0.0000: dropped, and --verbose says why;
// then this user's own 0.5000 is applied.
TEST_P(ListenerFromAnotherUser, IsNeverApplied)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(start_listener({"--verbose"}));
    {
        const another_user::Sender other("0.0000", GetParam().then);
        ASSERT_TRUE(other.sent());
        // Today's drop, or the gain applied.
        EXPECT_TRUE(wait_until([&] {
            return said().find("dropped a datagram") != std::string::npos ||
                   said().find("gain 0.0000") != std::string::npos;
        })) << said();
    }
    const tavro::UdpSocket own = tavro::open_udp_socket();
    ASSERT_TRUE(tavro::send_datagram(own, "0.5000", tavro::HOST, tavro::PORT));
    EXPECT_TRUE(wait_until([&] { return said().find("gain 0.5000") != std::string::npos; }))
        << said();
    tavro::close_udp_socket(own);
    ::kill(listener, SIGINT);
    EXPECT_EQ(test_process::wait_exit(listener, std::chrono::seconds(20)), 0);
    listener = -1;
    const std::string text = said();
    EXPECT_EQ(text.find("gain 0.0000"), std::string::npos) << text;
    EXPECT_NE(text.find("tavro-listener: dropped a datagram from 127.0.0.1:"), std::string::npos)
        << text;
    EXPECT_NE(text.find(GetParam().said), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    , ListenerFromAnotherUser,
    testing::Values(AnotherUserRow{"KeepingItsSocketOpen", another_user::Then::keeps_it_open,
                                   "another user's program (uid 65534) sent it"},
                    // Gone by the time it is looked at, or seen as
                    // another user's just before it went.
                    AnotherUserRow{"ClosingItsSocketAtOnce", another_user::Then::closes_it_at_once,
                                   ": "}),
    CaseName());

// Without --verbose, a drop is said not at all: a flood of another user's
// datagrams can't fill the terminal or the log it writes to. Whatever
// was queued before the signal is read before the program ends.
TEST_F(ListenerFromAnotherUser, SaysNoDropWithoutVerbose)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(start_listener({}));
    for (const auto then : {another_user::Then::keeps_it_open, another_user::Then::closes_it_at_once}) {
        const another_user::Sender other("0.0000", then);
        ASSERT_TRUE(other.sent());
    }
    ::kill(listener, SIGINT);
    EXPECT_EQ(test_process::wait_exit(listener, std::chrono::seconds(20)), 0);
    listener = -1;
    const std::string text = said();
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("tavro-listener: stopped"), std::string::npos) << text;
}

// Datagrams that keep coming faster than they are read, the socket never
// empty: SIGTERM still ends the program.
TEST_F(ListenerFromAnotherUser, EndsAtASignalWhileDatagramsKeepComing)
{
    ASSERT_NO_FATAL_FAILURE(start_listener({}));
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const tavro::UdpSocket own = tavro::open_udp_socket();
        while (flooding)
            tavro::send_datagram(own, "0.5000", tavro::HOST, tavro::PORT);
        tavro::close_udp_socket(own);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(listener, SIGTERM);
    const auto status = test_process::wait_exit(listener, std::chrono::seconds(20));
    flooding = false;
    flood.join();
    EXPECT_EQ(status, 0) << "still running under the flood";
    if (status)
        listener = -1;
}

}  // namespace
