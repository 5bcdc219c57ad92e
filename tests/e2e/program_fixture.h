// SPDX-License-Identifier: MIT
#pragma once

#include "app/app_id.h"
#include "link/listener_address.h"
#include "link/listener_probe.h"
#include "settings/settings_place.h"
#include "tests/support/process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/wait.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Datagrams = std::vector<std::string>;

// The built program as a user runs it: a real X server with a real window
// manager, a temporary HOME, and a real receiver on the listener's port.
// Every process it starts is stopped again, by pid, whatever the outcome.
class ProgramTest : public testing::Test {
public:
    // A process of the test's own, stopped with the others at the end.
    void keep_running_until_the_end(pid_t pid) { running.push_back(pid); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        ASSERT_TRUE(x.start_window_manager()) << "openbox did not start";
    }

    void TearDown() override
    {
        for (const pid_t pid : running)
            test_process::stop(pid);
    }

    pid_t start_program(const std::vector<std::string>& arguments = {})
    {
        return start_program_with({TAVRO_PROGRAM}, arguments, output_path());
    }

    // The program with a command before it (prlimit, say), its output to
    // a file of its own.
    pid_t start_program_with(std::vector<std::string> argv,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& output)
    {
        test_process::Options options;
        options.env = x.env();
        options.env.push_back("HOME=" + home.path().string());
        // The test's own bus, or one that isn't there: never the machine's,
        // and nothing for libdbus to start a bus of its own for.
        options.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
        options.env.push_back("XDG_RUNTIME_DIR=" + runtime_dir().string());
        options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
        options.output_path = output.string();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = test_process::spawn(argv, options);
        if (pid > 0)
            running.push_back(pid);
        return pid;
    }

    // The program's window, as the window manager lists it. When none shows
    // up, the failure says what the program said and whether it still runs.
    unsigned long program_window(pid_t program)
    {
        const unsigned long window = x.find_window(tavro::APP_TITLE);
        if (!window) {
            const auto ended = test_process::wait_exit(program, std::chrono::milliseconds(0));
            // Where it waits, when it still runs (gdb, where the machine has it).
            const std::string where =
                ended ? std::string()
                      : test_process::capture({"sh", "-c",
                                               "command -v gdb >/dev/null && exec gdb --batch -p \"$0\" "
                                               "-ex 'thread apply all bt 12' 2>&1 | grep '^#'",
                                               std::to_string(program)},
                                              {}, 60s);
            ADD_FAILURE() << "no window; the program "
                          << (ended ? "ended with " + std::to_string(*ended) : std::string("runs"))
                          << " and said: \"" << file_text(output_path()) << "\"\n" << where;
            if (ended)
                forget(program);
        }
        return window;
    }

    // The first hand-over a listener started before the program gets: at
    // the probe's first tick, two seconds after start.
    Datagrams first_handover() { return listener->wait_for(1, 20s); }

    // A program of the test's that has ended: nothing left to stop.
    void forget(pid_t pid) { running.erase(std::remove(running.begin(), running.end(), pid), running.end()); }

    // Sends the close request and expects a clean end.
    void close_program(pid_t pid, unsigned long window)
    {
        ASSERT_TRUE(x.request_close(window));
        EXPECT_EQ(test_process::wait_exit(pid, 20s), 0);
        forget(pid);
    }

    void start_listener()
    {
        listener = std::make_unique<UdpReceiver>(tavro::PORT);
        ASSERT_TRUE(listener->bound()) << "UDP 127.0.0.1:" << tavro::PORT << " is taken";
    }

    // Everything that arrives within `span`.
    Datagrams collect(std::chrono::milliseconds span)
    {
        Datagrams all;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            for (auto& d : listener->wait_for(1, 100ms))
                all.push_back(d);
        }
        return all;
    }

    std::filesystem::path output_path() const { return home.path() / "program-output.txt"; }
    std::filesystem::path runtime_dir() const
    {
        const auto dir = home.path() / "runtime";
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        return dir;
    }
    std::filesystem::path settings_dir() const { return settings_dir_in(home.path()); }
    std::filesystem::path settings_file() const { return settings_dir() / "tavro_openal_volume.ini"; }

    XServer x;
    TempDir home;
    std::string bus_address = "unix:path=" + (home.path() / "no-bus").string();
    std::vector<std::string> extra_env;
    std::unique_ptr<UdpReceiver> listener;
    std::vector<pid_t> running;
};
