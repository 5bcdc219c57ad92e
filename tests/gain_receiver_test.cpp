// SPDX-License-Identifier: MIT
#include "link/listener_address.h"
#include "link/gain_datagram.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "tests/support/case_name.h"
#include "tests/support/rejected_payloads.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A receiver on the listener's port, and a sender like Tavro Volume's.
class GainReceiverTest : public testing::Test {
protected:
    // If the port can't be had within a second, the assertion returns before the sender is opened.
    // GoogleTest then skips the test body but still runs TearDown, with both members at NO_SOCKET.
    void SetUp() override
    {
        fd = tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 1s);
        ASSERT_NE(fd, tavro::NO_SOCKET) << "UDP 127.0.0.1:" << tavro::PORT << " is taken";
        sender = tavro::open_udp_socket();
    }
    void TearDown() override
    {
        tavro::close_udp_socket(sender);
        tavro::close_udp_socket(fd);
    }
    // A failed assertion here leaves only this helper: the test is marked failed but carries on
    // with its next line.
    void send(const std::string& payload)
    {
        ASSERT_TRUE(tavro::send_datagram(sender, payload, tavro::HOST, tavro::PORT));
    }
    // Takes what is queued on the socket now and returns the accepted gains in order of arrival. A
    // rejected payload leaves no entry, so an empty result means either no datagram or only bad
    // ones.
    std::vector<double> received()
    {
        std::vector<double> gains;
        tavro::receive_gains(fd, [&](double gain) { gains.push_back(gain); });
        return gains;
    }

    tavro::UdpSocket fd = tavro::NO_SOCKET;
    tavro::UdpSocket sender = tavro::NO_SOCKET;
};

struct PayloadRow {
    const char* name;
    std::string payload;
    double gain;
};

class ReceivedPayload : public GainReceiverTest, public testing::WithParamInterface<PayloadRow> {};

TEST_P(ReceivedPayload, IsTakenAsItsGain)
{
    send(GetParam().payload);
    // Compared exactly, so the parser must give the same double as the literal, 0.0038 included.
    EXPECT_EQ(received(), std::vector<double>{GetParam().gain});
}

INSTANTIATE_TEST_SUITE_P(Table, ReceivedPayload,
                         testing::Values(PayloadRow{"Zero", "0.0000", 0.0},
                                         PayloadRow{"Half", "0.5000", 0.5},
                                         PayloadRow{"Full", "1.0000", 1.0},
                                         PayloadRow{"Small", "0.0038", 0.0038}),
                         CaseName());

class DroppedPayload : public GainReceiverTest,
                       public testing::WithParamInterface<RejectedPayloadRow> {};

TEST_P(DroppedPayload, ChangesNothing)
{
    send(GetParam().payload);
    EXPECT_TRUE(received().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DroppedPayload, testing::ValuesIn(rejected_payloads()), CaseName());

TEST_F(GainReceiverTest, BadDatagramsNeverChangeTheGain)
{
    // The bad ones fail in different ways: "junk!!", "1.5000" and "-1.000" have the right six
    // bytes but hold no gain from 0 to 1, while "0.7500 " is a good number with a seventh byte.
    for (const char* payload : {"0.2500", "junk!!", "1.5000", "0.7500", "-1.000", "0.7500 "})
        send(payload);
    EXPECT_EQ(received(), (std::vector<double>{0.25, 0.75}));
    EXPECT_TRUE(received().empty()) << "reading doesn't wait for more";
}

TEST_F(GainReceiverTest, EveryGainOfTheSenderReadsBack)
{
    std::vector<double> gains;
    // 37 shares no factor with 50, so the read below happens at multiples of 1850: steps 0, 1850,
    // 3700 and on to 9250. At most 50 datagrams are queued between two reads.
    for (int step = 0; step <= 10000; step += 37) {
        send(tavro::gain_datagram(step / 10000.0));
        // Read as a listener does, before the socket's queue fills.
        if (step % 50 == 0)
            for (const double gain : received())
                gains.push_back(gain);
    }
    // Collects the tail: the 20 datagrams sent after step 9250, up to step 9990.
    for (const double gain : received())
        gains.push_back(gain);
    // Steps 0 to 9990 by 37 make 271 sends. The count must hold before the loop below, which
    // derives each expected gain from its index: one lost datagram would shift all that follow.
    ASSERT_EQ(gains.size(), 271u);
    for (std::size_t i = 0; i < gains.size(); ++i)
        EXPECT_NEAR(gains[i], static_cast<double>(i) * 37 / 10000.0, 0.00005);
}

TEST_F(GainReceiverTest, HoldsThePortSoTheProbeFindsIt)
{
    EXPECT_TRUE(tavro::udp_port_in_use(tavro::HOST, tavro::PORT));
}

TEST(GainReceiverBind, WaitsOutAProbeThatHoldsThePortForAMoment)
{
    const tavro::UdpSocket holder = tavro::open_udp_socket();
    ASSERT_EQ(tavro::bind_udp_socket(holder, tavro::HOST, tavro::PORT), tavro::BindResult::bound);
    // Started only after the bind has been asserted, since returning early past a joinable thread
    // would terminate the test program. The thread uses holder by reference and closes it, so it
    // must be joined before this function ends.
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        tavro::close_udp_socket(holder);
    });
    // The 5 s limit leaves ample room for the port to come free after about 100 ms.
    const tavro::UdpSocket fd = tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 5s);
    release.join();
    EXPECT_NE(fd, tavro::NO_SOCKET);
    tavro::close_udp_socket(fd);
}

TEST(GainReceiverBind, GivesUpOnAPortThatStaysTaken)
{
    const tavro::UdpSocket holder = tavro::open_udp_socket();
    ASSERT_EQ(tavro::bind_udp_socket(holder, tavro::HOST, tavro::PORT), tavro::BindResult::bound);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 200ms), tavro::NO_SOCKET);
    // An immediate refusal would also give NO_SOCKET; the elapsed time shows that the whole wait
    // was used.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    tavro::close_udp_socket(holder);
}

#ifndef _WIN32
extern "C" char** environ;

// A listener that starts another program (a helper, a shell) must not hand
// it the port: once the listener closes it, the port is free, whatever the
// child does.
TEST_F(GainReceiverTest, AProgramItStartsDoesNotInheritThePort)
{
    pid_t child = -1;
    // argv takes pointers to non-const char, so the words are kept in writable arrays instead of
    // string literals.
    char sleep_name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    // With no file actions or attributes, the child inherits every descriptor not marked
    // close-on-exec, so the receiver's socket stays out of it only if it carries that mark.
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    tavro::close_udp_socket(fd);
    // Keeps TearDown from closing the same descriptor number a second time.
    fd = tavro::NO_SOCKET;
    // Asked while the child is still alive, as its exit would free an inherited socket and hide
    // the failure. The answer is checked only after the child has been killed and reaped.
    const bool still_taken = tavro::udp_port_in_use(tavro::HOST, tavro::PORT);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(still_taken);
}
#endif

}  // namespace
