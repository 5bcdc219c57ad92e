// SPDX-License-Identifier: MIT
// Who owns a socket, asked of this machine's own tables with more sockets
// open than one read of a table holds: under Wine the tables are files read
// a piece at a time, and every piece counts.
#include "link/socket_owner.h"
#include "link/udp_socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(SocketOwner, EveryOneOfManySocketsIsFoundWithTheOneOwner)
{
    // 400 lines of about 130 bytes: many times one page of the kernel's.
    constexpr std::uint16_t FIRST_PORT = 20000;
    constexpr int COUNT = 400;
    std::vector<tavro::UdpSocket> sockets;
    for (int i = 0; i < COUNT; ++i) {
        const tavro::UdpSocket socket = tavro::open_udp_socket();
        ASSERT_NE(socket, tavro::NO_SOCKET);
        sockets.push_back(socket);
        ASSERT_EQ(tavro::bind_udp_socket(socket, "127.0.0.1", static_cast<std::uint16_t>(FIRST_PORT + i)),
                  tavro::BindResult::bound);
    }
    const tavro::SocketOwner first = tavro::udp_socket_owner({{127, 0, 0, 1}, FIRST_PORT}, {});
    if (first.found == tavro::OwnerFound::no_table)
        GTEST_SKIP() << "this machine's socket table can't be read here";
    ASSERT_EQ(first.found, tavro::OwnerFound::found);
    int found = 0;
    for (int i = 0; i < COUNT; ++i) {
        const tavro::SocketOwner owner =
            tavro::udp_socket_owner({{127, 0, 0, 1}, static_cast<std::uint16_t>(FIRST_PORT + i)}, {});
        if (owner.found == tavro::OwnerFound::found && owner.uid == first.uid && !owner.several_users)
            ++found;
    }
    EXPECT_EQ(found, COUNT);
    for (const tavro::UdpSocket socket : sockets)
        tavro::close_udp_socket(socket);
}

}  // namespace
