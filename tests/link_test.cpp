// SPDX-License-Identifier: MIT
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "link/udp_socket.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include "tests/support/another_user.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#endif

#include <optional>
#include <vector>

namespace {

// A socket holding the listener's port the way some other program might,
// with or without the platform's address-reuse option.
struct PortHolder {
    // A failed bind doesn't throw or fail the test here: the outcome is only kept in `bound`, so a
    // test has to check that before it draws anything from the port being held.
    PortHolder(const char* address, bool reuse)
    {
        socket = tavro::open_udp_socket();
        // The option has to be set before the bind below, since that is when the kernel looks at
        // it.
        if (reuse) {
#ifdef _WIN32
            const BOOL on = TRUE;
            ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_REUSEADDR,
                         reinterpret_cast<const char*>(&on), sizeof on);
#else
            const int on = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
        }
        bound = tavro::bind_udp_socket(socket, address, tavro::PORT) == tavro::BindResult::bound;
    }
    // Frees the port at the end of the scope. The tests here share one fixed port, so a holder
    // left open would make the next bind fail.
    ~PortHolder() { tavro::close_udp_socket(socket); }
    tavro::UdpSocket socket = tavro::NO_SOCKET;
    bool bound = false;
};

TEST(ListenerProbe, FreePortIsNoListenerAndStaysFree)
{
    EXPECT_FALSE(tavro::udp_port_in_use(tavro::HOST, tavro::PORT));
    // Bound without the reuse option, so that a socket the probe left on the port would make this
    // bind fail.
    const PortHolder after(tavro::HOST, false);
    EXPECT_TRUE(after.bound) << "the probe must release the port before it returns";
}

struct HolderCase {
    const char* name;
    const char* address;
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
                         testing::Values(HolderCase{"Loopback", "127.0.0.1", false},
                                         HolderCase{"LoopbackWithReuse", "127.0.0.1", true},
                                         HolderCase{"AnyAddress", "0.0.0.0", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ListenerProbe, BindFailingForAnotherReasonIsNoListener)
{
    // With the port held, a false answer below can't come from the port simply being free.
    const PortHolder holder(tavro::HOST, false);
    ASSERT_TRUE(holder.bound);
    // The port is held, but this bind fails before it gets there: only
    // "address in use" tells of a listener.
    EXPECT_FALSE(tavro::udp_port_in_use("not an address", tavro::PORT));
}

#ifndef _WIN32
TEST(ListenerProbe, NoSocketToProbeWithCountsAsNoListener)
{
    // Taken before the limit is lowered, as the holder needs a descriptor of its own.
    const PortHolder holder(tavro::HOST, false);
    ASSERT_TRUE(holder.bound);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Use up every descriptor below a lowered limit: "too many open files".
    const auto open_now = static_cast<rlim_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
    // Copying keeps the hard limit as it was, so the soft one can be raised again afterwards
    // without privileges.
    rlimit tight = saved;
    // With 10 descriptors open and a soft limit of 1024, this gives 74, so a few dozen dup calls
    // use up the rest. The minimum keeps it from rising above the saved limit.
    tight.rlim_cur = std::min(saved.rlim_cur, open_now + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> hogs;
    // dup hands out the lowest free number and returns -1 once none is left below the limit, which
    // ends the loop.
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;)
        hogs.push_back(fd);
    // Only stored here and checked after the cleanup, so that a failure is reported with
    // descriptors available again.
    const bool found = tavro::udp_port_in_use(tavro::HOST, tavro::PORT);
    for (const int fd : hogs)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(found);
}

// The port held by a socket of ours and one of another user's (uid
// 65534), both with SO_REUSEADDR, bound in either order: the kernel names
// one of them, but a datagram may reach either, so the port is another
// user's. Ours alone there, with the option or without, is ours.
struct SharedHolderRow {
    const char* name;
    // Serves both as the setup, whether the other user's holder is made, and as the answer
    // expected.
    bool theirs;
    bool ours_first;
    bool reuse;
};

class PortHolderOwner : public testing::TestWithParam<SharedHolderRow> {};

TEST_P(PortHolderOwner, IsAnotherUsersWhereOneOfTheirsStandsThere)
{
    // Only rows that need the other user are skipped; ours-alone rows run everywhere.
    if (const std::string why = another_user::unavailable(); GetParam().theirs && !why.empty())
        GTEST_SKIP() << why;
    // Optionals let either holder be built first, in place: a copied PortHolder would close the
    // same socket twice.
    std::optional<PortHolder> ours;
    std::optional<another_user::PortHolder> theirs;
    if (GetParam().ours_first)
        ours.emplace(tavro::HOST, GetParam().reuse);
    if (GetParam().theirs)
        theirs.emplace(another_user::Sharing::shared);
    // Reached with `ours` empty only in the row where theirs had to bind first.
    if (!ours)
        ours.emplace(tavro::HOST, GetParam().reuse);
    ASSERT_TRUE(ours->bound);
    ASSERT_TRUE(!theirs || theirs->holding());
    EXPECT_EQ(tavro::udp_port_held_by_another_user(tavro::LISTENER), GetParam().theirs);
}

INSTANTIATE_TEST_SUITE_P(
    , PortHolderOwner,
    testing::Values(SharedHolderRow{"OursThenTheirs", true, true, true},
                    SharedHolderRow{"TheirsThenOurs", true, false, true},
                    SharedHolderRow{"OursAloneSharable", false, true, true},
                    SharedHolderRow{"OursAlone", false, true, false}),
    [](const auto& row) { return std::string(row.param.name); });
#endif

TEST(UdpSocket, SendsOneDatagramAndReadsItWithoutWaiting)
{
    const PortHolder receiver(tavro::HOST, false);
    ASSERT_TRUE(receiver.bound);
    char buffer[16];
    EXPECT_EQ(tavro::receive_datagram(receiver.socket, buffer, sizeof buffer), std::nullopt)
        << "nothing waits yet, and reading doesn't block";
    const tavro::UdpSocket sender = tavro::open_udp_socket();
    ASSERT_TRUE(tavro::send_datagram(sender, "0.5000", tavro::HOST, tavro::PORT));
    std::optional<std::size_t> size;
    // A read returns at once even when nothing has arrived, so it is retried, up to 1000 times,
    // until a size comes back.
    for (int tries = 0; tries < 1000 && !size; ++tries)
        size = tavro::receive_datagram(receiver.socket, buffer, sizeof buffer);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::string(buffer, 6), "0.5000");
    tavro::close_udp_socket(sender);
}

TEST(UdpSocket, DatagramLongerThanTheBufferFillsItAndIsGone)
{
    const PortHolder receiver(tavro::HOST, false);
    ASSERT_TRUE(receiver.bound);
    const tavro::UdpSocket sender = tavro::open_udp_socket();
    ASSERT_TRUE(tavro::send_datagram(sender, std::string(100, 'x'), tavro::HOST, tavro::PORT));
    // Queued before the first read, so a kept remainder of the 100 bytes would show up ahead of
    // it, as 7 bytes instead of 5.
    ASSERT_TRUE(tavro::send_datagram(sender, "short", tavro::HOST, tavro::PORT));
    char buffer[7];
    std::optional<std::size_t> size;
    for (int tries = 0; tries < 1000 && !size; ++tries)
        size = tavro::receive_datagram(receiver.socket, buffer, sizeof buffer);
    EXPECT_EQ(size, sizeof buffer) << "a datagram too long shows as filling the buffer";
    // Without this the loop below would not run, and the old 7 would be compared with 5.
    size.reset();
    for (int tries = 0; tries < 1000 && !size; ++tries)
        size = tavro::receive_datagram(receiver.socket, buffer, sizeof buffer);
    EXPECT_EQ(size, 5u) << "its rest is dropped, not read as the next datagram";
    tavro::close_udp_socket(sender);
}

}  // namespace
