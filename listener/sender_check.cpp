// SPDX-License-Identifier: MIT
#include "listener/sender_check.h"

#include "link/port_sharing.h"
#include "link/socket_owner.h"

#include <charconv>
#include <string_view>

namespace tavro {
namespace {

std::string endpoint_text(const Ipv4Endpoint& end)
{
    std::string text;
    const auto number = [&](unsigned value) {
        char digits[8];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    for (std::size_t i = 0; i < end.address.size(); ++i) {
        if (i > 0)
            text.push_back('.');
        number(end.address[i]);
    }
    text.push_back(':');
    number(end.port);
    return text;
}

}  // namespace

bool SenderCheck::unchecked(const Say& say)
{
    if (say && !unchecked_said)
        say("this machine's socket table can't be read: every datagram is taken, from any user's "
            "program");
    unchecked_said = true;
    return true;
}

bool SenderCheck::takes(Ipv4Endpoint from, std::chrono::steady_clock::time_point arrived,
                        SocketOwners& owners, const Say& say)
{
    // The receiver's own socket stays as long as it receives: its owner,
    // as the same table tells, is looked up once.
    if (!own_known) {
        const SocketOwner mine = udp_socket_owner(own, {});
        if (mine.found != OwnerFound::found)
            return unchecked(say);
        own_uid = mine.uid;
        own_known = true;
    }
    const SocketOwner sender = owners.of(from, own, arrived);
    // The reasons stay literals in the binary's read-only data: a string
    // built from one in place can be written into the code piece by piece.
    const auto dropped = [&](std::string_view why) {
        if (say)
            say("dropped a datagram from " + endpoint_text(from) + ": " + std::string(why));
        return false;
    };
    switch (sender.found) {
    case OwnerFound::no_table:
        return unchecked(say);
    case OwnerFound::none:
        return dropped("its socket was closed before it was looked at");
    case OwnerFound::not_in_time:
        return dropped("the socket tables weren't read soon enough after it came");
    case OwnerFound::found:
        break;
    }
    if (sender.several_users)
        return dropped("sockets of more than one user stand at its port");
    if (sender.uid != own_uid)
    {
        const std::string why = "another user's program (uid " + std::to_string(sender.uid) + ") sent it";
        return dropped(why);
    }
    // Asked last, of our own senders only: a bind, a few microseconds.
    if (udp_address_shareable(from))
        return dropped("its port is one that another user's program can share (SO_REUSEADDR)");
    return true;
}

}  // namespace tavro
