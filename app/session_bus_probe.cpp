// SPDX-License-Identifier: MIT
#include "app/session_bus_probe.h"

#ifdef __unix__
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// "unix:path=/run/user/1000/bus,guid=…" gives the socket's address; the
// value is percent-encoded. Empty for any other kind of address.
std::string socket_of(const std::string& entry, bool* abstract)
{
    if (entry.rfind("unix:", 0) != 0)
        return {};
    // A path is looked for through the whole entry before an abstract name is. For
    // "unix:guid=1,path=/a%20b" the scan starts at 5, finds no match, moves to 12 and returns "/a
    // b".
    for (const char* key : {"path=", "abstract="}) {
        std::size_t at = 5;
        while (at < entry.size()) {
            // The last field has no comma after it; the clamp turns npos into the entry's size, so
            // `at` then passes the end and the loop stops.
            const std::size_t end = std::min(entry.find(',', at), entry.size());
            if (entry.compare(at, std::strlen(key), key) == 0) {
                *abstract = key[0] == 'a';
                std::string value;
                for (std::size_t i = at + std::strlen(key); i < end; ++i) {
                    // Decodes only when both digits lie inside this field; a cut-off "%2" at its
                    // end is copied as it stands.
                    if (entry[i] == '%' && i + 2 < end) {
                        const char hex[3] = {entry[i + 1], entry[i + 2], '\0'};
                        value += static_cast<char>(std::strtol(hex, nullptr, 16));
                        i += 2;
                    } else {
                        value += entry[i];
                    }
                }
                return value;
            }
            at = end + 1;
        }
    }
    return {};
}

// The time left is worked out again on each round, so interrupting signals can't stretch the wait
// past the deadline. True may also mean an error or hang-up on the socket, which the caller's next
// send or recv then reports.
bool wait_for(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, events, 0};
        const int got = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
}

// Connects and offers EXTERNAL authentication; any answer line ("OK …" or
// "REJECTED …") means a bus that works.
bool answers(const std::string& socket_name, bool abstract, Clock::time_point deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name begins with a zero byte, which the zeroed address already holds, so the
    // name is copied one byte further in.
    const std::size_t offset = abstract ? 1 : 0;
    if (socket_name.empty() || socket_name.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, socket_name.data(), socket_name.size());
    // A path counts its closing zero byte, an abstract name must not, since each byte within the
    // length belongs to the name. The path "/a/bus" adds 7 to the offset of sun_path; the abstract
    // name "bus" adds 4.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socket_name.size() +
                               (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
        (errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline))) {
        char hex_uid[32];
        std::snprintf(hex_uid, sizeof hex_uid, "%u", static_cast<unsigned>(::getuid()));
        // The explicit length keeps the leading zero byte that the protocol wants before
        // authentication: 1 + 14 characters. Built from the literal alone, the string would end at
        // that byte and be empty.
        std::string offer("\0AUTH EXTERNAL ", 15);
        // The user id goes as the hex of its decimal digits: 1000 becomes "31303030".
        for (const char* c = hex_uid; *c; ++c) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*c));
            offer += pair;
        }
        offer += "\r\n";
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the
        // program. A partial send counts as no answer.
        if (::send(fd, offer.data(), offer.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(offer.size())) {
            std::string reply;
            char chunk[256];
            // The answer line may arrive in pieces, so they are gathered until a newline, the
            // deadline, or the end of the stream.
            while (reply.find('\n') == std::string::npos && wait_for(fd, POLLIN, deadline)) {
                const auto got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    break;
                reply.append(chunk, static_cast<std::size_t>(got));
            }
            ok = reply.rfind("OK ", 0) == 0 || reply.rfind("REJECTED", 0) == 0;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool session_bus_answers(const std::string& address, std::chrono::milliseconds patience)
{
    // One deadline covers the whole list, so several silent sockets together can't take longer
    // than `patience`.
    const auto deadline = Clock::now() + patience;
    // Addresses are tried in order, as a client does.
    std::size_t at = 0;
    bool any_unix = false;
    while (at <= address.size()) {
        const std::size_t end = std::min(address.find(';', at), address.size());
        bool abstract = false;
        const std::string socket_name = socket_of(address.substr(at, end - at), &abstract);
        if (socket_name.empty() && end > at)
            return true;  // a kind we don't ask: Qt's to try
        if (!socket_name.empty()) {
            any_unix = true;
            if (answers(socket_name, abstract, deadline))
                return true;
        }
        at = end + 1;
    }
    // Reached with no unix socket asked when the address is empty or only semicolons; that counts
    // as answering. Otherwise each socket asked has failed.
    return !any_unix;
}

#else

bool session_bus_answers(const std::string&, std::chrono::milliseconds)
{
    return true;
}

#endif
