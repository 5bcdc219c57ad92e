// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/process.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The accessibility bus of a test's own session: at-spi-bus-launcher on the
// test's session bus, with XDG_RUNTIME_DIR pointing into the test's
// temporary folder. It starts a bus daemon and the registry of its own;
// all of them go with the launcher's process group.
class AccessibilityBus {
public:
    explicit AccessibilityBus(std::vector<std::string> session_env)
        : env(std::move(session_env))
    {
        test_process::Options options;
        options.env = env;
        options.own_group = true;
        launcher = test_process::spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                       options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (launcher > 0 && !ready && std::chrono::steady_clock::now() < deadline) {
            // The reply's one line: string "unix:path=...,guid=..."
            const std::string reply = test_process::capture(
                {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                env);
            const auto start = reply.find("\"unix:");
            ready = start != std::string::npos;
            if (ready)
                address_text = reply.substr(start + 1, reply.find('"', start + 1) - start - 1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~AccessibilityBus() { test_process::stop_group(launcher); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool running() const { return ready; }
    // Where the bus that answers to org.a11y.Bus has it.
    const std::string& address() const { return address_text; }

private:
    std::vector<std::string> env;
    pid_t launcher = -1;
    bool ready = false;
    std::string address_text;
};
