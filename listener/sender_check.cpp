// SPDX-License-Identifier: MIT
#include "listener/sender_check.h"

#include "link/socket_owner.h"

#include <charconv>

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

bool SenderCheck::takes(Ipv4Endpoint from, const Say& say)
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
    const SocketOwner sender = udp_socket_owner(from, own);
    switch (sender.found) {
    case OwnerFound::no_table:
        return unchecked(say);
    case OwnerFound::none:
        if (say)
            say("dropped a datagram from " + endpoint_text(from) +
                ": its socket was closed before it could be checked");
        return false;
    case OwnerFound::found:
        break;
    }
    if (sender.uid == own_uid && !sender.several_users)
        return true;
    if (say)
        say("dropped a datagram from " + endpoint_text(from) + ": another user's program (uid " +
            std::to_string(sender.uid) + ") sent it");
    return false;
}

}  // namespace tavro
