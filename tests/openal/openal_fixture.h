// SPDX-License-Identifier: MIT
#pragma once

// The gain library's tests: an OpenAL program of the tests' own started
// under tavro-openal-run in the test's own folder (its HOME, its OpenAL
// Soft configuration), and a real sender of gains.
#include "link/listener_address.h"
#include "link/udp_socket.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class OpenALGainTest : public testing::Test {
protected:
    void SetUp() override
    {
        // OpenAL Soft's null output: the gains, no sound device.
        std::ofstream(config()) << "[general]\ndrivers = null\n";
        sender = tavro::open_udp_socket();
    }
    void TearDown() override
    {
        test_process::stop(host);
        tavro::close_udp_socket(sender);
    }

    std::filesystem::path config() const { return folder.path() / "alsoft.conf"; }
    std::filesystem::path output() const { return folder.path() / "host.txt"; }
    std::string said() const { return file_text(output()); }

    void start_host(const std::vector<std::string>& arguments)
    {
        test_process::Options options;
        start({TAVRO_OPENAL_RUN, TAVRO_OPENAL_HOST}, arguments);
    }

    // Runs `program` + `arguments` with this test's OpenAL configuration
    // and its own HOME, and waits for its "ready".
    void start(std::vector<std::string> program, const std::vector<std::string>& arguments)
    {
        test_process::Options options;
        options.env = {"ALSOFT_CONF=" + config().string(), "HOME=" + folder.path().string(),
                       // A sanitizer build: its runtime is not first in the
                       // preload list, and needn't be.
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
        options.output_path = output().string();
        program.insert(program.end(), arguments.begin(), arguments.end());
        host = test_process::spawn(program, options);
        ASSERT_GT(host, 0);
        ASSERT_TRUE(wait_until([&] { return said().find("ready\n") != std::string::npos; }))
            << said();
    }

    // The settings file as the window saves it: a new file renamed over.
    void store_level(const char* value)
    {
        const auto settings = folder.path() / "Library/Application Support/Tavro Volume";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "new") << "[Volume]\nvalue = " << value << "\n";
        std::filesystem::rename(settings / "new", settings / "tavro_openal_volume.ini");
    }

    // Sends `payload` every 20 ms until `done` holds (20 s at most).
    bool send_until(const std::string& payload, const std::function<bool()>& done)
    {
        return wait_until([&] {
            tavro::send_datagram(sender, payload, tavro::HOST, tavro::PORT);
            return done();
        });
    }

    std::optional<int> ended()
    {
        const auto status = test_process::wait_exit(host, std::chrono::seconds(20));
        if (status)
            host = -1;
        return status;
    }

    TempDir folder;
    tavro::UdpSocket sender = tavro::NO_SOCKET;
    pid_t host = -1;
};
