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
#include "tests/support/another_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A receiver on the listener's port, and a sender like Tavro Volume's.
class GainReceiverTest : public testing::Test {
protected:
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
    void send(const std::string& payload)
    {
        ASSERT_TRUE(tavro::send_datagram(sender, payload, tavro::HOST, tavro::PORT));
    }
    std::vector<double> received()
    {
        std::vector<double> gains;
        tavro::receive_gains(fd, senders, [&](double gain) { gains.push_back(gain); });
        return gains;
    }

    tavro::UdpSocket fd = tavro::NO_SOCKET;
    tavro::UdpSocket sender = tavro::NO_SOCKET;
    tavro::SenderCheck senders{tavro::LISTENER};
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

// A bad datagram after a gain leaves that gain the newest: it is never
// taken for one, nor does it hide the one before it.
TEST_F(GainReceiverTest, BadDatagramsNeverChangeTheGain)
{
    for (const char* payload : {"0.2500", "junk!!", "1.5000"})
        send(payload);
    EXPECT_EQ(received(), std::vector<double>{0.25});
    for (const char* payload : {"0.7500", "-1.000", "0.7500 "})
        send(payload);
    EXPECT_EQ(received(), std::vector<double>{0.75});
    EXPECT_TRUE(received().empty()) << "reading doesn't wait for more";
}

TEST_F(GainReceiverTest, EveryGainOfTheSenderReadsBack)
{
    std::vector<double> gains;
    for (int step = 0; step <= 10000; step += 37) {
        send(tavro::gain_datagram(step / 10000.0));
        for (const double gain : received())
            gains.push_back(gain);
    }
    ASSERT_EQ(gains.size(), 271u);
    for (std::size_t i = 0; i < gains.size(); ++i)
        EXPECT_NEAR(gains[i], static_cast<double>(i) * 37 / 10000.0, 0.00005);
}

// Of the gains waiting at once, the newest is the one applied: a drag's
// datagrams read together leave the slider's last place, once.
TEST_F(GainReceiverTest, OfAWaitingBatchOnlyTheNewestIsApplied)
{
    for (const char* payload : {"0.1000", "0.2000", "0.3000"})
        send(payload);
    EXPECT_EQ(received(), std::vector<double>{0.3});
}

#ifndef _WIN32
// Another user's program on the same port (uid 65534): its gain is never
// taken, whether its socket stays open or is closed at once, and the
// reason is said. This user's own gains still are, after it.
// Where a socket of this user's stands at the port the other sends from.
enum class Ours { nothing, ipv6_only_at_the_port, shared_port };

struct AnotherUserRow {
    const char* name;
    another_user::Then then;
    const char* said;
    Ours ours = Ours::nothing;
    bool connected_elsewhere = false;
};

class FromAnotherUser : public GainReceiverTest, public testing::WithParamInterface<AnotherUserRow> {};

// An IPv6-only socket of ours at `port`, which an IPv4 bind of the same
// port doesn't conflict with.
int our_ipv6_only_socket_at(unsigned short port)
{
    const int on = 1;
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_port = htons(port);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? fd : -1;
}

// A socket of ours that listens at 127.0.0.1:`port` as many programs do,
// with SO_REUSEADDR: another user's socket with the option may join it.
int our_shared_socket_at(unsigned short port)
{
    const int on = 1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? fd : -1;
}

TEST_P(FromAnotherUser, IsDroppedAndSaidWhy)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    constexpr unsigned short BESIDE_OURS = 20500;
    int ours = -1;
    if (GetParam().ours != Ours::nothing) {
        ours = GetParam().ours == Ours::shared_port ? our_shared_socket_at(BESIDE_OURS)
                                                     : our_ipv6_only_socket_at(BESIDE_OURS);
        ASSERT_GE(ours, 0);
    }
    const another_user::Sender other(
        "0.0000", GetParam().then,
        {GetParam().ours != Ours::nothing ? BESIDE_OURS : static_cast<unsigned short>(0),
         GetParam().connected_elsewhere});
    ASSERT_TRUE(other.sent());
    std::vector<double> gains;
    std::vector<std::string> said;
    tavro::receive_gains(
        fd, senders, [&](double gain) { gains.push_back(gain); },
        [&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(gains, std::vector<double>{});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("dropped a datagram from 127.0.0.1:", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(GetParam().said), std::string::npos) << said[0];
    send("0.5000");
    EXPECT_EQ(received(), std::vector<double>{0.5});
    if (ours >= 0)
        ::close(ours);
}

INSTANTIATE_TEST_SUITE_P(
    , FromAnotherUser,
    testing::Values(AnotherUserRow{"KeepingItsSocketOpen", another_user::Then::keeps_it_open,
                                   ": another user's program (uid 65534) sent it"},
                    AnotherUserRow{"ClosingItsSocketAtOnce", another_user::Then::closes_it_at_once,
                                   ": its socket was closed before it was looked at"},
                    // It sends from the port of an IPv6-only socket of
                    // ours and closes at once: gone, whatever stays.
                    AnotherUserRow{"BesideAnIPv6OnlySocketOfOurs", another_user::Then::closes_it_at_once,
                                   ": its socket was closed before it was looked at",
                                   Ours::ipv6_only_at_the_port},
                    // It joins a port that a socket of ours listens on
                    // (both with SO_REUSEADDR) and sends from there:
                    // connected elsewhere and kept, the kernel names our
                    // socket for it; closed at once, ours is all that
                    // stays. Either way a port that can be shared can't
                    // vouch for its sender.
                    AnotherUserRow{"FromAPortOfOursItSharesConnectedElsewhere",
                                   another_user::Then::keeps_it_open,
                                   ": its port is one that another user's program can share",
                                   Ours::shared_port, true},
                    AnotherUserRow{"FromAPortOfOursItSharesClosedAtOnce",
                                   another_user::Then::closes_it_at_once,
                                   ": its port is one that another user's program can share",
                                   Ours::shared_port}),
    CaseName());

// What can't be a gain is never looked up: another user's junk costs its
// read alone, and only its gain is said to be dropped.
TEST_F(GainReceiverTest, OnlyAGainIsLookedUp)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    std::vector<std::string> said;
    const auto read = [&] {
        tavro::receive_gains(
            fd, senders, [](double) {}, [&](const std::string& text) { said.push_back(text); });
    };
    for (const char* junk : {"junk!!", "1.5000", "0.50000", "0.5"}) {
        const another_user::Sender other(junk, another_user::Then::keeps_it_open);
        ASSERT_TRUE(other.sent());
        read();
    }
    EXPECT_EQ(said, std::vector<std::string>{});
    const another_user::Sender other("0.2500", another_user::Then::keeps_it_open);
    ASSERT_TRUE(other.sent());
    read();
    EXPECT_EQ(said.size(), 1u);
}

// Another user's flood never holds a gain of ours back, and costs one look
// for each of its senders at the most: ours, the newest, is looked at
// first and taken, the flood before it unlooked; ours older than the
// flood waits behind one look for each of the flood's senders (100 closed
// sockets), or behind one look in all (one kept socket).
struct FloodRow {
    const char* name;
    another_user::Then then;
    bool ours_last;
    std::size_t looks_dropped;
};

class AnotherUsersFlood : public GainReceiverTest, public testing::WithParamInterface<FloodRow> {};

TEST_P(AnotherUsersFlood, NeverHoldsOursBack)
{
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    std::optional<another_user::Sender> flood;
    if (!GetParam().ours_last)
        send("0.5000");
    flood.emplace("0.0000", GetParam().then, another_user::From{}, 100);
    ASSERT_TRUE(flood->sent());
    if (GetParam().ours_last)
        send("0.5000");
    std::vector<double> gains;
    std::vector<std::string> said;
    tavro::receive_gains(
        fd, senders, [&](double gain) { gains.push_back(gain); },
        [&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(gains, std::vector<double>{0.5});
    EXPECT_EQ(said.size(), GetParam().looks_dropped);
    EXPECT_TRUE(received().empty()) << "the rest of the flood is never looked at again";
}

INSTANTIATE_TEST_SUITE_P(
    , AnotherUsersFlood,
    testing::Values(FloodRow{"OursAfterClosedSockets", another_user::Then::closes_it_at_once, true, 0},
                    FloodRow{"OursBeforeClosedSockets", another_user::Then::closes_it_at_once, false,
                             100},
                    FloodRow{"OursBeforeOneKeptSocket", another_user::Then::keeps_it_open, false, 1}),
    CaseName());

// This user's senders, from any socket that sends IPv4 to the listener
// and keeps it: IPv4, or IPv6 taking IPv4 bound anywhere or to the
// mapped loopback address.
struct OwnSenderRow {
    const char* name;
    int family;
    const char* bound_to;  // nullptr: not bound before the send
};

class FromThisUser : public GainReceiverTest, public testing::WithParamInterface<OwnSenderRow> {};

TEST_P(FromThisUser, IsTaken)
{
    const int own = ::socket(GetParam().family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(own, 0);
    sockaddr_storage to{};
    socklen_t size = 0;
    if (GetParam().family == AF_INET6) {
        auto& at = reinterpret_cast<sockaddr_in6&>(to);
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(tavro::PORT);
        ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &at.sin6_addr), 1);
        size = sizeof at;
        if (GetParam().bound_to) {
            sockaddr_in6 here{};
            here.sin6_family = AF_INET6;
            ASSERT_EQ(::inet_pton(AF_INET6, GetParam().bound_to, &here.sin6_addr), 1);
            ASSERT_EQ(::bind(own, reinterpret_cast<const sockaddr*>(&here), sizeof here), 0);
        }
    } else {
        auto& at = reinterpret_cast<sockaddr_in&>(to);
        at.sin_family = AF_INET;
        at.sin_port = htons(tavro::PORT);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof at;
    }
    ASSERT_EQ(::sendto(own, "0.6000", 6, 0, reinterpret_cast<const sockaddr*>(&to), size), 6);
    EXPECT_EQ(received(), std::vector<double>{0.6});
    ::close(own);
}

INSTANTIATE_TEST_SUITE_P(Table, FromThisUser,
                         testing::Values(OwnSenderRow{"Ipv4", AF_INET, nullptr},
                                         OwnSenderRow{"Ipv6TakingIpv4", AF_INET6, nullptr},
                                         OwnSenderRow{"Ipv6BoundToAny", AF_INET6, "::"},
                                         OwnSenderRow{"Ipv6BoundToTheMappedLoopback", AF_INET6,
                                                      "::ffff:127.0.0.1"}),
                         CaseName());

// A datagram read more than 50 ms after it arrived is left unlooked,
// however good: a socket that answers for its sender could be one bound
// since. One that is fresh is taken.
TEST_F(GainReceiverTest, AGainThatWaitedTooLongIsLeftUnlooked)
{
    send("0.2500");
    std::this_thread::sleep_for(2 * tavro::LOOK_WITHIN);
    std::vector<std::string> said;
    std::vector<double> gains;
    tavro::receive_gains(
        fd, senders, [&](double gain) { gains.push_back(gain); },
        [&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(gains, std::vector<double>{});
    EXPECT_EQ(said, std::vector<std::string>{
                        "left 1 gain unlooked: waited longer than 50 ms"});
    send("0.7500");
    EXPECT_EQ(received(), std::vector<double>{0.75});
}

// A sender of this user's that closes its socket before the datagram is
// looked at can't be told from another user's: it is dropped too.
TEST_F(GainReceiverTest, OwnSenderGoneBeforeTheCheckIsDropped)
{
    const tavro::UdpSocket once = tavro::open_udp_socket();
    ASSERT_TRUE(tavro::send_datagram(once, "0.2500", tavro::HOST, tavro::PORT));
    tavro::close_udp_socket(once);
    EXPECT_TRUE(received().empty());
    send("0.7500");
    EXPECT_EQ(received(), std::vector<double>{0.75});
}
#endif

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
