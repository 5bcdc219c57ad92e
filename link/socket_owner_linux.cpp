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

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    // "No such socket" answered without a copy of the question: a flood's
    // many answers cost the kernel less.
    const int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_NETLINK, NETLINK_CAP_ACK, &on, sizeof on);
    return fd;
}

struct Answer {
    int found = -1;  // 1 found, 0 no such socket, -1 no answer of the kind
    unsigned uid = 0;
    unsigned long inode = 0;
};

constexpr std::size_t QUESTIONS_AT_ONCE = 64;

// Questions to the kernel's socket diagnostics over `fd`, all in one
// message: for each of `at`, the socket that a datagram from `peer` to it
// would reach. The kernel looks each up in its hash, at a cost that
// doesn't grow with the number of sockets (reading /proc/net/udp walks the
// whole table), and as it delivers: an IPv6 socket that takes IPv4
// answers, an IPv6-only one, which can't have sent IPv4, doesn't. Its
// "source" is the peer's side. The kernel answers within the send, each
// answer numbered as its question: nothing is waited for.
void ask_socket_diagnostics(int fd, const Ipv4Endpoint* at, std::size_t count, Ipv4Endpoint peer,
                            Answer* answers)
{
    struct Question {
        nlmsghdr header;
        inet_diag_req_v2 request;
    };
    Question questions[QUESTIONS_AT_ONCE]{};
    count = std::min(count, QUESTIONS_AT_ONCE);
    for (std::size_t i = 0; i < count; ++i) {
        Question& question = questions[i];
        question.header.nlmsg_len = sizeof question;
        question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        question.header.nlmsg_flags = NLM_F_REQUEST;
        question.header.nlmsg_seq = static_cast<__u32>(i + 1);
        question.request.sdiag_family = AF_INET;
        question.request.sdiag_protocol = IPPROTO_UDP;
        question.request.idiag_states = ~0u;
        question.request.id.idiag_src[0] = network_address(peer);
        question.request.id.idiag_dst[0] = network_address(at[i]);
        question.request.id.idiag_sport = htons(peer.port);
        question.request.id.idiag_dport = htons(at[i].port);
        question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const auto size = static_cast<ssize_t>(count * sizeof(Question));
    if (::sendto(fd, questions, static_cast<std::size_t>(size), 0,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) != size)
        return;
    alignas(nlmsghdr) char buffer[16384];
    for (std::size_t answered = 0; answered < count;) {
        ssize_t left = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (left <= 0)
            return;
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq == 0 || header->nlmsg_seq > count)
                continue;
            Answer& answer = answers[header->nlmsg_seq - 1];
            ++answered;
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                answer = {1, found->idiag_uid, found->idiag_inode};
            } else if (header->nlmsg_type == NLMSG_ERROR &&
                       header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                       static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT) {
                answer = {0, 0, 0};
            }
        }
    }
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
SocketOwner owner_from_answer(const Answer& exact, const std::function<SocketOwner()>& tables)
{
    if (exact.found == 1)
        return {OwnerFound::found, exact.uid, false, exact.inode};
    if (exact.found == 0)
        return {OwnerFound::none};
    return tables();
}

}  // namespace

SocketOwner udp_socket_owner(Ipv4Endpoint at, Ipv4Endpoint peer)
{
    Answer exact;
    if (const int fd = open_diagnostics(); fd >= 0) {
        ask_socket_diagnostics(fd, &at, 1, peer, &exact);
        ::close(fd);
    }
    return owner_from_answer(exact, [&] { return owner_from_udp_tables(at, read_udp_table); });
}

SocketOwners::~SocketOwners()
{
    if (diagnostics >= 0)
        ::close(diagnostics);
}

bool SocketOwners::diagnostics_open()
{
    if (!opened) {
        diagnostics = open_diagnostics();
        opened = true;
    }
    return diagnostics >= 0;
}

void SocketOwners::ask_ahead(const std::vector<Ipv4Endpoint>& senders, Ipv4Endpoint peer)
{
    if (senders.size() < 2 || !diagnostics_open())
        return;
    Answer answers[QUESTIONS_AT_ONCE];
    for (std::size_t first = 0; first < senders.size(); first += QUESTIONS_AT_ONCE) {
        const std::size_t count = std::min(QUESTIONS_AT_ONCE, senders.size() - first);
        std::fill(answers, answers + count, Answer{});
        ask_socket_diagnostics(diagnostics, senders.data() + first, count, peer, answers);
        for (std::size_t i = 0; i < count; ++i) {
            if (answers[i].found >= 0)
                asked[senders[first + i].key()] = owner_from_answer(answers[i], {});
        }
    }
}

namespace {

SharedTableReads& shared_tables()
{
    static SharedTableReads tables(read_udp_table);
    return tables;
}

}  // namespace

SocketOwner SocketOwners::of(Ipv4Endpoint at, Ipv4Endpoint peer,
                             std::chrono::steady_clock::time_point arrived)
{
    if (const auto ahead = asked.find(at.key()); ahead != asked.end())
        return ahead->second;
    Answer exact;
    if (diagnostics_open())
        ask_socket_diagnostics(diagnostics, &at, 1, peer, &exact);
    return owner_from_answer(exact, [&] { return shared_tables().owner(at, arrived, within); });
}

}  // namespace tavro
