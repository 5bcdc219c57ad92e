// SPDX-License-Identifier: MIT
#include "link/listener_probe.h"
#include "tests/support/volume_window_fixture.h"

#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

using Datagrams = std::vector<std::string>;

// A socket holding the listener's port the way some other program might.
struct PortHolder {
    PortHolder(in_addr_t address, bool reuse)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (reuse)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(tavro::PORT);
        at.sin_addr.s_addr = htonl(address);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~PortHolder() { ::close(fd); }
    int fd = -1;
    bool bound = false;
};

TEST(ListenerProbe, FreePortIsNoListenerAndStaysFree)
{
    EXPECT_FALSE(tavro::udp_port_in_use(tavro::HOST, tavro::PORT));
    const PortHolder after(INADDR_LOOPBACK, false);
    EXPECT_TRUE(after.bound) << "the probe must release the port before it returns";
}

struct HolderCase {
    in_addr_t address;
    bool reuse;
};

class ListenerProbeHeld : public testing::TestWithParam<HolderCase> {};

TEST_P(ListenerProbeHeld, FindsTheHolder)
{
    const PortHolder holder(GetParam().address, GetParam().reuse);
    ASSERT_TRUE(holder.bound);
    EXPECT_TRUE(tavro::udp_port_in_use(tavro::HOST, tavro::PORT));
}

INSTANTIATE_TEST_SUITE_P(Holders, ListenerProbeHeld,
                         testing::Values(HolderCase{INADDR_LOOPBACK, false},
                                         HolderCase{INADDR_LOOPBACK, true},  // SO_REUSEADDR
                                         HolderCase{INADDR_ANY, false}));

TEST(ListenerProbe, BindFailingForAnotherReasonIsNoListener)
{
    const PortHolder holder(INADDR_LOOPBACK, false);
    ASSERT_TRUE(holder.bound);
    // The port is held, but this bind fails before it gets there (EINVAL):
    // only "address in use" tells of a listener.
    EXPECT_FALSE(tavro::udp_port_in_use("not an address", tavro::PORT));
}

TEST(ListenerProbe, NoSocketToProbeWithCountsAsNoListener)
{
    const PortHolder holder(INADDR_LOOPBACK, false);
    ASSERT_TRUE(holder.bound);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Use up every descriptor below a lowered limit: "too many open files".
    const auto open_now = static_cast<rlim_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
    rlimit tight = saved;
    tight.rlim_cur = std::min(saved.rlim_cur, open_now + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> hogs;
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;)
        hogs.push_back(fd);
    const bool found = tavro::udp_port_in_use(tavro::HOST, tavro::PORT);
    for (const int fd : hogs)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(found);
}

class HandOverTest : public VolumeWindowTest {
protected:
    QTimer* tick() const { return controller->findChild<QTimer*>(QStringLiteral("handover_tick")); }
};

TEST_F(HandOverTest, ConstructionSchedulesTheFirstTickTwoSecondsAhead)
{
    ASSERT_NE(tick(), nullptr);
    EXPECT_TRUE(tick()->isActive());
    EXPECT_TRUE(tick()->isSingleShot());
    EXPECT_EQ(tick()->timerType(), Qt::PreciseTimer) << "a coarse timer may fire 5 % early";
    EXPECT_EQ(tick()->interval(), tavro::RETRY_MS);
    EXPECT_EQ(listener->take(), Datagrams{}) << "construction sends nothing";
}

TEST_F(HandOverTest, ListenerFoundGetsTheCurrentLevelOnceAndTheSearchEnds)
{
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});
    EXPECT_FALSE(tick()->isActive());
    EXPECT_EQ(shown(), "100%");

    controller->try_send_saved_volume();
    EXPECT_EQ(listener->take(), Datagrams{}) << "the hand-over sends at most once";
}

TEST_F(HandOverTest, NoListenerSendsNothingAndSchedulesTheNextTick)
{
    stop_listener();
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_TRUE(tick()->isActive());
    EXPECT_EQ(tick()->interval(), tavro::RETRY_MS);

    // Nothing was handed over, so a listener found later still gets it.
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"1.0000"});
}

TEST_F(HandOverTest, ChangeHeardByARunningListenerEndsTheHandOver)
{
    ASSERT_TRUE(tick()->isActive());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.0000"});
    EXPECT_FALSE(tick()->isActive());
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->take(), Datagrams{}) << "no hand-over datagram follows";
}

TEST_F(HandOverTest, ChangeWithNoListenerLeavesTheHandOverToGiveTheLevelShown)
{
    stop_listener();
    QTest::mouseClick(mute, Qt::LeftButton);
    press(74);  // a drag to 25 %, then on to 50 %
    drag(140);
    release(140);
    EXPECT_TRUE(tick()->isActive()) << "the changes reached nobody";
    ASSERT_NO_FATAL_FAILURE(start_listener());
    tick()->stop();
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->wait_for(1), Datagrams{"0.5000"});
    EXPECT_FALSE(tick()->isActive());
    controller->try_send_saved_volume();
    EXPECT_EQ(listener->take(), Datagrams{}) << "once";
}

TEST_F(HandOverTest, ProbeSeesTheListenerThroughTheController)
{
    EXPECT_TRUE(controller->openal_listener_available());
    stop_listener();
    EXPECT_FALSE(controller->openal_listener_available());
}

// In real time: the ticks run from the event loop.
TEST_F(HandOverTest, ListenerStartedLaterIsFoundAtTheNextTick)
{
    stop_listener();
    int ticks = 0;
    QObject::connect(tick(), &QTimer::timeout, [&] { ++ticks; });
    // Let the first tick run and find nobody.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, 3 * tavro::RETRY_MS));
    EXPECT_TRUE(tick()->isActive());
    ASSERT_NO_FATAL_FAILURE(start_listener());
    Datagrams received;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (auto& d : listener->take())
            received.push_back(d);
        return !received.empty();
    }, 3 * tavro::RETRY_MS));
    EXPECT_EQ(received, Datagrams{"1.0000"});
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(tick()->isActive());
}

TEST_F(HandOverTest, ChangeBeforeTheFirstTickEndsTheSearchForGood)
{
    press(140);
    release(140);
    EXPECT_EQ(listener->wait_for(2), (Datagrams{"0.5000", "0.5000"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tick()->isActive(); }, 3 * tavro::RETRY_MS));
    QTest::qWait(50);
    EXPECT_EQ(listener->take(), Datagrams{});
    EXPECT_FALSE(tick()->isActive());
}

}  // namespace
