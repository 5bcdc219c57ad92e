// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// A D-Bus session bus of the test's own, never the machine's: a
// dbus-daemon on a socket in a temporary folder, stopped with the test.
// It starts no service of the machine's: the desktop's session bus
// configuration would start one for a call to a name nobody owns yet
// (at-spi-bus-launcher for org.a11y.Bus, say), and such a service, started
// outside the test's environment, shares its files in HOME with every
// other test's and outlives the bus.
class SessionBus {
public:
    // With `activates`, the bus starts that command when a call is made to
    // the name org.tavro.TavroVolume and nobody owns it, as a desktop's bus
    // does from the program's installed service file.
    explicit SessionBus(const std::string& activates = {})
    {
        const auto socket = folder.path() / "bus";
        address_text = "unix:path=" + socket.string();
        const auto services = folder.path() / "services";
        std::filesystem::create_directories(services);
        if (!activates.empty())
            std::ofstream(services / "org.tavro.TavroVolume.service")
                << "[D-BUS Service]\nName=org.tavro.TavroVolume\nExec=" << activates << "\n";
        std::ofstream(folder.path() / "session.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_text << "</listen><servicedir>" << services.string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        const std::vector<std::string> argv{
            "dbus-daemon", "--nofork", "--nopidfile",
            "--config-file=" + (folder.path() / "session.conf").string()};
        daemon = test_process::spawn(argv);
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
