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

#include <atomic>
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

// One question to the kernel's socket diagnostics: the socket that a
// datagram from `peer` to `at` would reach. The kernel looks it up in its
// hash, at a cost that doesn't grow with the number of sockets (reading
// /proc/net/udp walks the whole table). Its "source" is the peer's side.
bool ask_socket_diagnostics(Ipv4Endpoint at, Ipv4Endpoint peer, unsigned& uid)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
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
    question.request.id.idiag_sport = htons(peer.port);
    question.request.id.idiag_dst[0] = network_address(at);
    question.request.id.idiag_dport = htons(at.port);
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    // The kernel answers within the send: nothing is waited for.
    if (::sendto(fd, &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof question)) {
        alignas(nlmsghdr) char answer[512];
        const ssize_t size = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        // Anything but the socket's description (an error: no such socket,
        // or no diagnostics for UDP here) leaves the answer to the tables.
        if (size >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(header, size) &&
            header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
            found = true;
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

// Whether the diagnostics have found a socket in this process: from then
// on, their "no such socket" is known to mean just that, and not that the
// kernel lacks them for UDP.
std::atomic<bool> diagnostics_answer{false};

}  // namespace

SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint peer)
{
    unsigned uid = 0;
    if (ask_socket_diagnostics(at, peer, uid)) {
        diagnostics_answer = true;
        return {OwnerFound::found, uid};
    }
    // Also the sockets the diagnostics don't find: an IPv6 one that takes
    // IPv4, one connected elsewhere.
    const SocketOwner listed = owner_from_udp_tables(at, read_table);
    if (listed.found == OwnerFound::no_table && diagnostics_answer)
        return {OwnerFound::none};
    return listed;
}

}  // namespace tavro
