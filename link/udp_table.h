// SPDX-License-Identifier: MIT
#pragma once

#include "link/ipv4_endpoint.h"
#include "link/socket_owner.h"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The kernel's tables of UDP sockets as Linux shows them in /proc/net/udp
// and /proc/net/udp6, one socket a line: its local address and port in
// hex, its peer, its state, its queues, then the uid that owns it.
namespace tavro {

// The owners of the sockets that a datagram from `from` may have left:
// each bound to its port and to its address or to any address (an unbound
// socket that sends is given a port and no address). IPv6 sockets that
// take IPv4 (bound to :: or to ::ffff:a.b.c.d) count too.
struct UdpTableOwners {
    int sockets = 0;
    unsigned uid = 0;  // the first one's owner
    unsigned long inode = 0;  // the first one's
    bool several_users = false;

    void add(unsigned owner, unsigned long socket_inode);
};

// Adds the owners that `table`, the text of /proc/net/udp (ipv6 false) or
// of /proc/net/udp6 (ipv6 true), lists for `from`. Lines it can't read are
// passed over.
void add_udp_table_owners(std::string_view table, bool ipv6, Ipv4Endpoint from,
                          UdpTableOwners& owners);

// Fills `text` with the table at a path (/proc/net/udp, /proc/net/udp6),
// false where it can't.
using ReadTable = std::function<bool(const char* path, std::string& text)>;

// The tables as this system's kernel shows them to a program here: Linux's
// files, through Wine's view of them under Wine.
bool read_udp_table(const char* path, std::string& text);

// Both tables as read at one time: an IPv6 socket may share a port with an
// IPv4 one (of another user's, say), and either may have sent from it.
struct UdpTables {
    std::string ipv4, ipv6;
    bool ipv4_read = false, ipv6_read = false;

    void read_from(const ReadTable& read);
    // The owners of the sockets that may send from `at`, in both; no
    // table where neither could be read.
    SocketOwner owner(Ipv4Endpoint at) const;
};

// The owners of the sockets that may send from `at`, from the IPv4 table
// and the IPv6 one, both read whole.
SocketOwner owner_from_udp_tables(Ipv4Endpoint at, const ReadTable& read);

// Reading both tables takes a walk of every socket of the machine, which
// another user can make long (210 ms for 19,000 idle sockets): a listener
// reads them at most once in this time, and where reads take longer than
// a twentieth of it, at most once in twenty times as long as the quickest
// of the last few took (one read slowed by the machine's load doesn't
// count), so that reads never take more than a twentieth of its time.
inline constexpr std::chrono::milliseconds TABLE_READ_SPACING{50};
inline constexpr int TABLE_READ_SHARE = 20;

// The tables as last read, for the looks at datagrams: a read made after a
// datagram arrived answers for it, and a new one waits out the spacing
// after the last; where that would start it later than `look_within`
// after the datagram's arrival, the datagram isn't looked at (not_in_time):
// a socket found at its port so late could be one bound since.
class SharedTableReads {
public:
    explicit SharedTableReads(ReadTable reader) : read(std::move(reader)) {}

    SocketOwner owner(Ipv4Endpoint at, std::chrono::steady_clock::time_point arrived,
                      std::chrono::steady_clock::duration look_within);

private:
    std::chrono::steady_clock::duration spacing() const;

    ReadTable read;
    std::mutex lock;
    UdpTables tables;
    std::optional<std::chrono::steady_clock::time_point> read_at;
    std::array<std::chrono::steady_clock::duration, 4> reads_took{};  // the last few, in turn
    std::size_t reads = 0;
};

}  // namespace tavro
