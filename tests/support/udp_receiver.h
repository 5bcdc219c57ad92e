// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A real UDP socket bound to 127.0.0.1:port that records every datagram,
// standing in for the OpenAL listener.
class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool bound() const { return fd >= 0; }

    // Every datagram that has arrived since the last take, without waiting.
    std::vector<std::string> take();

    // Waits until `count` datagrams have arrived since the last take, or the
    // timeout passes; returns (and takes) what arrived.
    std::vector<std::string> wait_for(std::size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void drain(int wait_ms);

    int fd = -1;
    std::vector<std::string> received;
};
