// SPDX-License-Identifier: MIT
#include "link/udp_socket.h"

#include "link/ipv4_address.h"
#include "link/receive_each.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tavro {
namespace {

// Winsock is started once, on first use, and left running to the end.
bool winsock_started()
{
    // A function-local static is initialised once even if several threads get here together, the
    // others waiting for the result. A failed start is kept too, so later calls return false
    // without trying again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

UdpSocket open_udp_socket()
{
    // WSASocketW fails until Winsock has been started, so this check must stay ahead of it.
    if (!winsock_started())
        return NO_SOCKET;
    // Not inherited by child processes, like a POSIX close-on-exec socket.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                  WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return NO_SOCKET;
    u_long non_blocking = 1;
    // Any non-zero argument turns non-blocking mode on: a receive with nothing queued then returns
    // at once with an error, which receive_datagram gives back as nullopt.
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        ::closesocket(s);
        return NO_SOCKET;
    }
    return static_cast<UdpSocket>(s);
}

bool send_datagram(UdpSocket socket, std::string_view payload, const char* host,
                   std::uint16_t port)
{
    sockaddr_in to;
    if (socket == NO_SOCKET || !ipv4_address(host, port, to))
        return false;
    const int sent = ::sendto(static_cast<SOCKET>(socket), payload.data(),
                              static_cast<int>(payload.size()), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A failed send returns -1, which doesn't match the size, so it gives false. An empty payload
    // is sent as an empty datagram and counts as sent, 0 being equal to 0.
    return sent == static_cast<int>(payload.size());
}

BindResult bind_udp_socket(UdpSocket socket, const char* host, std::uint16_t port)
{
    sockaddr_in address;
    if (socket == NO_SOCKET || !ipv4_address(host, port, address))
        return BindResult::failed;
    if (::bind(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&address),
               sizeof address) == 0)
        return BindResult::bound;
    // The error code is per thread and a later socket call may replace it, so it is read straight
    // after the failed bind.
    return ::WSAGetLastError() == WSAEADDRINUSE ? BindResult::in_use : BindResult::failed;
}

std::optional<std::size_t> receive_datagram(UdpSocket socket, char* buffer, std::size_t capacity,
                                            Ipv4Endpoint* from)
{
    // Zeroed because `from` is filled from it even when the receive fails.
    sockaddr_in sender{};
    int sender_size = sizeof sender;
    const int size = ::recvfrom(static_cast<SOCKET>(socket), buffer, static_cast<int>(capacity), 0,
                                reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (from)
        *from = ipv4_endpoint(sender);
    // Zero is a valid size, that of an empty datagram; nullopt is kept for having received
    // nothing.
    if (size >= 0)
        return static_cast<std::size_t>(size);
    // Winsock reports a datagram longer than the buffer as an error, having
    // filled the buffer and dropped the rest.
    if (::WSAGetLastError() == WSAEMSGSIZE)
        return capacity;
    return std::nullopt;
}

std::size_t receive_datagrams(UdpSocket socket, ReceivedDatagram* batch, std::size_t most)
{
    return receive_each(socket, batch, most);
}

void close_udp_socket(UdpSocket socket)
{
    if (socket != NO_SOCKET)
        ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace tavro
