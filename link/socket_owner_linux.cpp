// SPDX-License-Identifier: MIT
#include "link/socket_owner.h"

#include "link/udp_table.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tavro {
namespace {

in_addr_t network_address(const Ipv4Endpoint& end)
{
    in_addr_t address;
    std::memcpy(&address, end.address.data(), sizeof address);
    return address;
}

// Whether the socket a diagnostics answer describes is IPv6-only, as its
// INET_DIAG_SKV6ONLY attribute says (the kernel gives it for a socket not
// connected).
bool ipv6_only(const nlmsghdr* header)
{
    const auto* first = reinterpret_cast<const char*>(NLMSG_DATA(header)) + sizeof(inet_diag_msg);
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(first); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
            return *static_cast<const unsigned char*>(RTA_DATA(attribute)) != 0;
    }
    return false;
}

// One question to the kernel's socket diagnostics: the socket that a
// datagram from `peer` to `at` would reach, in `family` (an IPv6 socket
// that takes IPv4 is asked with the addresses mapped). The kernel looks it
// up in its hash, at a cost that doesn't grow with the number of sockets
// (reading /proc/net/udp walks the whole table). Its "source" is the
// peer's side. 1 found, 0 no such socket, -1 no answer of the kind.
int ask_socket_diagnostics(int family, Ipv4Endpoint at, Ipv4Endpoint peer, unsigned& uid)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = static_cast<__u8>(family);
    question.request.sdiag_protocol = IPPROTO_UDP;
    question.request.idiag_states = ~0u;
    if (family == AF_INET) {
        question.request.id.idiag_src[0] = network_address(peer);
        question.request.id.idiag_dst[0] = network_address(at);
    } else {
        // ::ffff:a.b.c.d
        question.request.id.idiag_src[2] = htonl(0xffff);
        question.request.id.idiag_src[3] = network_address(peer);
        question.request.id.idiag_dst[2] = htonl(0xffff);
        question.request.id.idiag_dst[3] = network_address(at);
    }
    question.request.id.idiag_sport = htons(peer.port);
    question.request.id.idiag_dport = htons(at.port);
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int found = -1;
    // The kernel answers within the send: nothing is waited for.
    if (::sendto(fd, &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof question)) {
        alignas(nlmsghdr) char answer[512];
        const ssize_t size = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        if (size >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(header, size)) {
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                uid = socket->idiag_uid;
                // An IPv6-only socket answers the mapped question too, yet
                // can't have sent IPv4: no such sender.
                found = family == AF_INET6 && ipv6_only(header) ? 0 : 1;
            } else if (header->nlmsg_type == NLMSG_ERROR &&
                       header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                       static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT) {
                found = 0;
            }
        }
    }
    ::close(fd);
    return found;
}

bool read_table(const char* path, std::string& text)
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

}  // namespace

// Where the diagnostics answer (Linux, not under qemu-user): the sender as
// the kernel finds it, IPv4 or IPv6 taking IPv4, and where there is none
// it is gone: no table is read, so that whatever stands at its port by the
// time of the look (an IPv6-only socket, one bound since) can't answer for
// it, and a flood from closed sockets costs no table walk. Elsewhere the
// tables, both read whole.
SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint peer)
{
    unsigned uid = 0;
    int exact = ask_socket_diagnostics(AF_INET, at, peer, uid);
    if (exact != 1) {
        const int mapped = ask_socket_diagnostics(AF_INET6, at, peer, uid);
        exact = mapped == 1 ? 1 : std::max(exact, mapped);
    }
    if (exact == 1)
        return {OwnerFound::found, uid};
    if (exact == 0)
        return {OwnerFound::none};
    return owner_from_udp_tables(at, read_table);
}

}  // namespace tavro
