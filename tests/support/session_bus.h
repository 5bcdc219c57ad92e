// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// A D-Bus session bus of the test's own, never the machine's: a
// dbus-daemon on a socket in a temporary folder, stopped with the test.
class SessionBus {
public:
    SessionBus()
    {
        const auto socket = folder.path() / "bus";
        address_text = "unix:path=" + socket.string();
        daemon = test_process::spawn(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_text});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (daemon > 0 && !std::filesystem::exists(socket) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ready = std::filesystem::exists(socket);
    }
    ~SessionBus()
    {
        thaw();
        test_process::stop(daemon);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool running() const { return ready; }
    // Stops the daemon where it is, as a debugger does: its socket still
    // takes connections, and nothing answers on them.
    void freeze() const { ::kill(daemon, SIGSTOP); }
    void thaw() const { ::kill(daemon, SIGCONT); }
    const std::string& address() const { return address_text; }

private:
    TempDir folder;
    std::string address_text;
    pid_t daemon = -1;
    bool ready = false;
};
