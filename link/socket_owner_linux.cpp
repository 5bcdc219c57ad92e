// SPDX-License-Identifier: MIT
#include "link/socket_owner.h"

#include "link/udp_table.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace tavro {
namespace {

in_addr_t network_address(const Ipv4Endpoint& end)
{
    in_addr_t address;
    std::memcpy(&address, end.address.data(), sizeof address);
    return address;
}

int open_diagnostics()
{
    return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

// One question to the kernel's socket diagnostics over `fd`: the socket
// that a datagram from `peer` to `at` would reach. The kernel looks it up
// in its hash, at a cost that doesn't grow with the number of sockets
// (reading /proc/net/udp walks the whole table), and as it delivers: an
// IPv6 socket that takes IPv4 answers, an IPv6-only one, which can't have
// sent IPv4, doesn't. Its "source" is the peer's side. 1 found, 0 no such
// socket, -1 no answer of the kind.
int ask_socket_diagnostics(int fd, Ipv4Endpoint at, Ipv4Endpoint peer, unsigned& uid)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_INET;
    question.request.sdiag_protocol = IPPROTO_UDP;
    question.request.idiag_states = ~0u;
    question.request.id.idiag_src[0] = network_address(peer);
    question.request.id.idiag_dst[0] = network_address(at);
    question.request.id.idiag_sport = htons(peer.port);
    question.request.id.idiag_dport = htons(at.port);
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // The kernel answers within the send: nothing is waited for.
    if (::sendto(fd, &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof question))
        return -1;
    alignas(nlmsghdr) char answer[512];
    const ssize_t size = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (size < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(header, size))
        return -1;
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
        return 1;
    }
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
        static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT)
        return 0;
    return -1;
}

}  // namespace

bool read_udp_table(const char* path, std::string& text)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char chunk[16384];
    ssize_t size;
    while ((size = ::read(fd, chunk, sizeof chunk)) > 0 || (size < 0 && errno == EINTR)) {
        if (size > 0)
            text.append(chunk, static_cast<std::size_t>(size));
    }
    ::close(fd);
    return size == 0;
}

namespace {

// Where the diagnostics answer (Linux, not under qemu-user): the sender as
// the kernel finds it, and where there is none it is gone: no table is
// read, so that whatever stands at its port by the time of the look (an
// IPv6-only socket, one bound since) can't answer for it, and a flood from
// closed sockets costs no table walk. Elsewhere the tables, both read
// whole.
SocketOwner owner_from_answer(int exact, unsigned uid, const std::function<SocketOwner()>& tables)
{
    if (exact == 1)
        return {OwnerFound::found, uid};
    if (exact == 0)
        return {OwnerFound::none};
    return tables();
}

}  // namespace

SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint peer)
{
    unsigned uid = 0;
    int exact = -1;
    if (const int fd = open_diagnostics(); fd >= 0) {
        exact = ask_socket_diagnostics(fd, at, peer, uid);
        ::close(fd);
    }
    return owner_from_answer(exact, uid, [&] { return owner_from_udp_tables(at, read_udp_table); });
}

SocketOwners::~SocketOwners()
{
    if (diagnostics >= 0)
        ::close(diagnostics);
}

SocketOwner SocketOwners::of(Ipv4Endpoint at, Ipv4Endpoint peer,
                             std::chrono::steady_clock::time_point arrived)
{
    static SharedTableReads tables(read_udp_table);
    if (!opened) {
        diagnostics = open_diagnostics();
        opened = true;
    }
    unsigned uid = 0;
    const int exact = diagnostics >= 0 ? ask_socket_diagnostics(diagnostics, at, peer, uid) : -1;
    return owner_from_answer(exact, uid, [&] { return tables.owner(at, arrived); });
}

}  // namespace tavro
