// SPDX-License-Identifier: MIT
#include "link/udp_table.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>
#include <cstring>

namespace tavro {
namespace {

// The next field of `line` (fields are parted by spaces), taken off it.
std::string_view next_field(std::string_view& line)
{
    const auto start = line.find_first_not_of(' ');
    // With nothing but spaces left, the field is empty, so a caller can keep asking past the end
    // of a short line.
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

bool hex_number(std::string_view text, std::uint32_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that isn't a hex digit without reporting an error,
    // so the end is compared too; empty text is an error by itself.
    return error == std::errc() && end == text.data() + text.size();
}

// The kernel writes each 32-bit word of an address as the number it is in
// memory: the bytes in their written order, read as a native word.
std::uint32_t as_native_word(const unsigned char* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether "ADDRESS:PORT" (8 or 32 hex digits, then 4) names a socket that
// sends from `from`.
bool sends_from(std::string_view local, bool ipv6, Ipv4Endpoint from)
{
    const std::size_t digits = ipv6 ? 32 : 8;
    std::uint32_t port;
    // The length is tested first, which keeps local[digits] in range. "0100007F:1F90" has 13
    // characters, the colon at index 8 and port 0x1F90, 8080.
    if (local.size() != digits + 5 || local[digits] != ':' ||
        !hex_number(local.substr(digits + 1), port) || port != from.port)
        return false;
    std::uint32_t words[4] = {};
    for (std::size_t i = 0; i < digits / 8; ++i) {
        if (!hex_number(local.substr(i * 8, 8), words[i]))
            return false;
    }
    const std::uint32_t address = as_native_word(from.address.data());
    if (!ipv6)
        return words[0] == 0 || words[0] == address;
    // Goes through as_native_word like the address, so that both compare in the table's word order
    // on either endianness.
    const unsigned char mapped_prefix[4] = {0, 0, 0xff, 0xff};
    const bool any = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
    const bool mapped = words[0] == 0 && words[1] == 0 &&
                        words[2] == as_native_word(mapped_prefix) && words[3] == address;
    return any || mapped;
}

}  // namespace

void UdpTableOwners::add(unsigned owner, unsigned long socket_inode)
{
    // Only the first match sets uid and inode. Owners 1000, 1000 and 0 leave sockets at 3, uid at
    // 1000 and several_users true.
    if (sockets++ == 0) {
        uid = owner;
        inode = socket_inode;
    } else if (owner != uid)
        several_users = true;
}

void add_udp_table_owners(std::string_view table, bool ipv6, Ipv4Endpoint from,
                          UdpTableOwners& owners)
{
    while (!table.empty()) {
        const auto end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // sl, local, remote, state, queues, timer, retransmits, uid,
        // timeout, inode.
        next_field(line);
        const std::string_view local = next_field(line);
        // The table's heading line drops out here as well, its second word having no colon where
        // one is needed.
        if (!sends_from(local, ipv6, from))
            continue;
        // The five are remote, state, queues, timer and retransmits; queues and timer are each a
        // pair joined by a colon, so each is one field.
        for (int skipped = 0; skipped < 5; ++skipped)
            next_field(line);
        std::uint32_t uid;
        const std::string_view owner = next_field(line);
        const auto [at, error] = std::from_chars(owner.data(), owner.data() + owner.size(), uid);
        if (error != std::errc() || at != owner.data() + owner.size() || owner.empty())
            continue;
        next_field(line);
        // Stays 0 if the field is missing or unreadable; the line still counts, since its owner is
        // known.
        unsigned long inode = 0;
        const std::string_view number = next_field(line);
        std::from_chars(number.data(), number.data() + number.size(), inode);
        owners.add(uid, inode);
    }
}

void UdpTables::read_from(const ReadTable& read)
{
    ipv4_read = read("/proc/net/udp", ipv4);
    ipv6_read = read("/proc/net/udp6", ipv6);
}

SocketOwner UdpTables::owner(Ipv4Endpoint at) const
{
    // The default result stands for no table at all, unlike OwnerFound::none below, where a table
    // was read and held no match.
    if (!ipv4_read && !ipv6_read)
        return {};
    UdpTableOwners owners;
    // Both tables add to the same owners, IPv4 first, so a match there gives the uid and inode,
    // and a different user in the IPv6 table sets several_users.
    if (ipv4_read)
        add_udp_table_owners(ipv4, false, at, owners);
    if (ipv6_read)
        add_udp_table_owners(ipv6, true, at, owners);
    if (owners.sockets == 0)
        return {OwnerFound::none};
    return {OwnerFound::found, owners.uid, owners.several_users, owners.inode};
}

SocketOwner owner_from_udp_tables(Ipv4Endpoint at, const ReadTable& read)
{
    UdpTables tables;
    tables.read_from(read);
    return tables.owner(at);
}

std::chrono::steady_clock::duration SharedTableReads::spacing() const
{
    // Until every slot has been filled, the zeros left in the array would pass for the quickest
    // read.
    if (reads < reads_took.size())
        return TABLE_READ_SPACING;
    // If the quickest kept read took 10 ms, the spacing is 200 ms; at 2 ms the product is 40 ms
    // and the 50 ms floor holds.
    return std::max<std::chrono::steady_clock::duration>(
        TABLE_READ_SPACING, TABLE_READ_SHARE * *std::min_element(reads_took.begin(), reads_took.end()));
}

SocketOwner SharedTableReads::owner(Ipv4Endpoint at, std::chrono::steady_clock::time_point arrived,
                                   std::chrono::steady_clock::duration look_within)
{
    // Held through the wait and the read, so callers queue here, and one whose datagram arrived
    // before that read began uses its tables without another.
    const std::lock_guard<std::mutex> held(lock);
    if (!read_at || *read_at < arrived) {
        // With a last read at 0 ms, a 50 ms spacing and an arrival at 10 ms, a look_within of 30
        // ms gives up (50 > 40), while 45 ms waits (50 < 55).
        if (read_at && std::max(std::chrono::steady_clock::now(), *read_at + spacing()) >
                           arrived + look_within)
            return {OwnerFound::not_in_time};
        // A sleep may end a little early (Windows counts it in its own
        // ticks): the spacing is waited out on the clock it is kept on.
        while (read_at && std::chrono::steady_clock::now() < *read_at + spacing())
            std::this_thread::sleep_until(*read_at + spacing());
        // Taken before the read, not after: a datagram that arrives while the tables are being
        // read is later than read_at and so gets a fresh read.
        read_at = std::chrono::steady_clock::now();
        tables.read_from(read);
        // The index wraps round, so each new duration replaces the oldest one.
        reads_took[reads++ % reads_took.size()] = std::chrono::steady_clock::now() - *read_at;
    }
    return tables.owner(at);
}

}  // namespace tavro
