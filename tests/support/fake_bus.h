// SPDX-License-Identifier: MIT
#pragma once

// A socket where a session bus would be, played by a thread of the test's
// own: it takes every connection, answers the first line each client sends
// (its offer to authenticate) with `reply`, or never where `reply` is
// empty, and then says nothing more, holding the connection open. Enough
// to tell a bus that answers from a silent one, and to hold a client in
// the middle of its start with a bus.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

class FakeBus {
public:
    // At `path`, or where `abstract`, at that name in the abstract
    // namespace.
    FakeBus(const std::string& name, bool abstract, std::string reply)
        : answer(std::move(reply)), stop(::eventfd(0, EFD_CLOEXEC))
    {
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        name.copy(address.sun_path + offset, sizeof address.sun_path - 1 - offset);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                   name.size() + (abstract ? 0 : 1));
        bound = ::bind(listening, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(listening, 16) == 0;
        address_text = (abstract ? "unix:abstract=" : "unix:path=") + name;
        if (bound)
            serving = std::thread([this] { serve(); });
    }
    ~FakeBus()
    {
        if (serving.joinable()) {
            ::eventfd_write(stop, 1);
            serving.join();
        }
        for (const Client& client : clients)
            ::close(client.fd);
        ::close(listening);
        ::close(stop);
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    bool ready() const { return bound; }
    const std::string& address() const { return address_text; }
    // Clients whose first line has come (and been answered, where it is).
    int offers() const { return offers_seen; }

private:
    struct Client {
        int fd;
        std::string heard;
        bool open = true;
    };

    void serve()
    {
        for (;;) {
            std::vector<pollfd> ready{{stop, POLLIN, 0}, {listening, POLLIN, 0}};
            std::vector<Client*> polled;
            for (Client& client : clients) {
                if (client.open) {
                    ready.push_back({client.fd, POLLIN, 0});
                    polled.push_back(&client);
                }
            }
            if (::poll(ready.data(), ready.size(), -1) < 0 || ready[0].revents)
                return;
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (ready[i + 2].revents)
                    take_from(*polled[i]);
            }
            if (ready[1].revents & POLLIN) {
                const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    clients.push_back({fd, {}});
            }
        }
    }

    void take_from(Client& client)
    {
        char chunk[256];
        const auto got = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            client.open = false;
            return;
        }
        const bool offered_before = client.heard.find('\n') != std::string::npos;
        client.heard.append(chunk, static_cast<std::size_t>(got));
        if (offered_before || client.heard.find('\n') == std::string::npos)
            return;
        if (!answer.empty())
            ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ++offers_seen;
    }

    std::string answer;
    int stop;
    int listening = -1;
    bool bound = false;
    std::string address_text;
    std::vector<Client> clients;  // only the serving thread's while it runs
    std::atomic<int> offers_seen{0};
    std::thread serving;
};
