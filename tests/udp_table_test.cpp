// SPDX-License-Identifier: MIT
// The kernel's tables of UDP sockets as Linux writes them, read for the
// owners of the sockets a datagram may have left. The addresses are as a
// little-endian machine writes them (127.0.0.1 is 0100007F).
#include "link/udp_table.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const IPV4_HEADER =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops            \n";
const char* const IPV6_HEADER =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n";

// One line of the table: a socket at `local` owned by `uid`.
std::string line(const std::string& local, unsigned uid)
{
    const bool ipv6 = local.size() > 13;
    return "  42: " + local + " " + (ipv6 ? std::string(32, '0') : std::string(8, '0')) +
           ":0000 07 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) +
           "        0 31337 2 0000000000000000 0\n";
}

// The sender's endpoint in every row: 127.0.0.1:41970 (A3F2).
const tavro::Ipv4Endpoint FROM{{127, 0, 0, 1}, 41970};

struct TableRow {
    const char* name;
    bool ipv6;
    std::string lines;  // after the header
    int sockets;
    unsigned uid;
    bool several_users;
};

class UdpTable : public testing::TestWithParam<TableRow> {};

TEST_P(UdpTable, ListsTheOwnersOfTheSocketsThatSendFromThere)
{
    if constexpr (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the rows are written as a little-endian kernel writes them";
    const TableRow& row = GetParam();
    tavro::UdpTableOwners owners;
    tavro::add_udp_table_owners((row.ipv6 ? IPV6_HEADER : IPV4_HEADER) + row.lines, row.ipv6, FROM,
                                owners);
    EXPECT_EQ(owners.sockets, row.sockets);
    if (row.sockets > 0) {
        EXPECT_EQ(owners.uid, row.uid);
    }
    EXPECT_EQ(owners.several_users, row.several_users);
}

const std::string MAPPED = "0000000000000000FFFF00000100007F";

INSTANTIATE_TEST_SUITE_P(
    , UdpTable,
    testing::Values(
        TableRow{"BoundToItsAddress", false, line("0100007F:A3F2", 1000), 1, 1000, false},
        TableRow{"BoundToAnyAddress", false, line("00000000:A3F2", 65534), 1, 65534, false},
        TableRow{"AnotherLoopbackAddress", false, line("0200007F:A3F2", 1000), 0, 0, false},
        TableRow{"AnotherPort", false, line("0100007F:A3F3", 1000) + line("0100007F:F2A3", 7), 0,
                 0, false},
        TableRow{"AmongOthers", false,
                 line("0100007F:2A23", 5) + line("00000000:A3F2", 1000) + line("0100007F:0035", 6),
                 1, 1000, false},
        TableRow{"TwoSocketsOfTwoUsers", false,
                 line("0100007F:A3F2", 1000) + line("00000000:A3F2", 65534), 2, 1000, true},
        TableRow{"TwoSocketsOfOneUser", false,
                 line("0100007F:A3F2", 1000) + line("00000000:A3F2", 1000), 2, 1000, false},
        TableRow{"CutShort", false, "  42: 0100007F:A3F2 00000000:0000 07\n", 0, 0, false},
        TableRow{"OwnerNotANumber", false,
                 "  42: 0100007F:A3F2 00000000:0000 07 00000000:00000000 00:00000000 00000000 "
                 " x12        0 31337 2 0000000000000000 0\n",
                 0, 0, false},
        TableRow{"NoLastNewline", false, "  42: 0100007F:A3F2 00000000:0000 07 00000000:00000000 "
                                         "00:00000000 00000000  1000",
                 1, 1000, false},
        TableRow{"Ipv6AnyAddressTakesIpv4", true, line(std::string(32, '0') + ":A3F2", 1000), 1,
                 1000, false},
        TableRow{"Ipv6MappedAddress", true, line(MAPPED + ":A3F2", 1000), 1, 1000, false},
        TableRow{"Ipv6Loopback", true,
                 line("00000000000000000000000001000000:A3F2", 1000), 0, 0, false},
        TableRow{"Ipv6MappedOtherAddress", true,
                 line("0000000000000000FFFF00000200007F:A3F2", 1000), 0, 0, false}),
    CaseName());

// Both tables are read, whatever the first lists, and only where neither
// can be read is there no table at all (never "no such socket").
struct BothTablesRow {
    const char* name;
    bool ipv4_readable;
    bool ipv6_readable;
    tavro::OwnerFound found;
    bool several_users;
};

class BothTables : public testing::TestWithParam<BothTablesRow> {};

TEST_P(BothTables, AreReadForEverySocketAtThePort)
{
    if constexpr (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the rows are written as a little-endian kernel writes them";
    const auto read = [&](const char* path, std::string& text) {
        const bool ipv6 = std::string(path) == "/proc/net/udp6";
        text = ipv6 ? IPV6_HEADER + line(std::string(32, '0') + ":A3F2", 65534)
                    : IPV4_HEADER + line("0100007F:A3F2", 1000);
        return ipv6 ? GetParam().ipv6_readable : GetParam().ipv4_readable;
    };
    const tavro::SocketOwner owner = tavro::owner_from_udp_tables(FROM, read);
    EXPECT_EQ(owner.found, GetParam().found);
    EXPECT_EQ(owner.several_users, GetParam().several_users);
}

INSTANTIATE_TEST_SUITE_P(
    , BothTables,
    testing::Values(BothTablesRow{"Both", true, true, tavro::OwnerFound::found, true},
                    BothTablesRow{"OnlyIpv4", true, false, tavro::OwnerFound::found, false},
                    BothTablesRow{"OnlyIpv6", false, true, tavro::OwnerFound::found, false},
                    BothTablesRow{"Neither", false, false, tavro::OwnerFound::no_table, false}),
    CaseName());

// The time a listener may take to look at a datagram.
constexpr auto WITHIN = std::chrono::milliseconds(50);

// A listener's looks share the tables: a read made after a datagram
// arrived answers for it and for every one before it; one that came after
// the last read has a new one, made no sooner than 50 ms after the last.
TEST(SharedTableReads, OneReadAnswersEveryDatagramThatCameBeforeIt)
{
    std::vector<std::chrono::steady_clock::time_point> reads;
    tavro::SharedTableReads tables([&](const char* path, std::string& text) {
        if (std::string(path) == "/proc/net/udp")
            reads.push_back(std::chrono::steady_clock::now());
        text = IPV4_HEADER;
        return true;
    });
    const auto first_arrived = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(tables.owner(FROM, first_arrived, WITHIN).found, tavro::OwnerFound::none);
    ASSERT_EQ(reads.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto later = std::chrono::steady_clock::now();
    EXPECT_EQ(tables.owner(FROM, later, WITHIN).found, tavro::OwnerFound::none);
    EXPECT_EQ(tables.owner(FROM, later, WITHIN).found, tavro::OwnerFound::none);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_GE(reads[1] - reads[0], std::chrono::milliseconds(50));
}

// Where a read is slow (another user has made the tables huge), the next
// waits twenty times as long as it took, so that reads take a twentieth
// of the listener's time at most. A datagram that can't have its read
// start within the time it may be looked at isn't looked at.
TEST(SharedTableReads, SlowReadsSpaceTheNextOut)
{
    constexpr auto SLOW = std::chrono::milliseconds(10);
    std::vector<std::chrono::steady_clock::time_point> reads;
    tavro::SharedTableReads tables([&](const char* path, std::string& text) {
        if (std::string(path) == "/proc/net/udp") {
            reads.push_back(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(SLOW);
        }
        text = IPV4_HEADER;
        return true;
    });
    const auto arrived_now = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::chrono::steady_clock::now();
    };
    // A few slow reads, 50 ms apart, each for a datagram that waits for it.
    for (int i = 0; i < 4; ++i)
        tables.owner(FROM, arrived_now(), std::chrono::seconds(1));
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(tables.owner(FROM, arrived_now(), WITHIN).found, tavro::OwnerFound::not_in_time);
    EXPECT_EQ(reads.size(), 4u) << "no read for it";
    EXPECT_EQ(tables.owner(FROM, arrived_now(), std::chrono::seconds(1)).found,
              tavro::OwnerFound::none);
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_GE(reads[4] - reads[3], 20 * SLOW);
}

// One read slowed by the machine's load doesn't space the next out: a
// datagram after it still has its read within 50 ms.
TEST(SharedTableReads, OneSlowReadAmongQuickOnesCountsNot)
{
    int read = 0;
    tavro::SharedTableReads tables([&](const char* path, std::string& text) {
        if (std::string(path) == "/proc/net/udp" && ++read == 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = IPV4_HEADER;
        return true;
    });
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tables.owner(FROM, std::chrono::steady_clock::now(), std::chrono::seconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(tables.owner(FROM, std::chrono::steady_clock::now(), WITHIN).found,
              tavro::OwnerFound::none);
    EXPECT_EQ(read, 6);
}

}  // namespace
