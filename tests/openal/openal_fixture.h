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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
        start({TAVRO_OPENAL_RUN, TAVRO_OPENAL_HOST}, arguments);
    }

    // The gain library beside tavro-openal-run in the build.
    static std::string our_library()
    {
        const std::string run = TAVRO_OPENAL_RUN;
        return run.substr(0, run.rfind('/') + 1) + "libtavro-openal-gain.so";
    }

    // `text` with each OURS, WRAPPER and OTHER replaced by the path of our
    // library, the tests' OpenAL wrapper and their other dlsym hook.
    static std::string with_paths(std::string text)
    {
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"OURS", our_library()},
                                         {"WRAPPER", TAVRO_OPENAL_WRAPPER},
                                         {"OTHER", TAVRO_OTHER_HOOK}}) {
            for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at))
                text.replace(at, word.size(), path);
        }
        return text;
    }

    // Runs `program` + `arguments` with this test's OpenAL configuration
    // and its own HOME, and waits for its "ready".
    void start(std::vector<std::string> program, const std::vector<std::string>& arguments)
    {
        test_process::Options options;
        // The test's own where it sets one of these.
        options.env = extra_env;
        for (const std::string& setting :
             {"ALSOFT_CONF=" + config().string(), "HOME=" + folder.path().string(),
              // A sanitizer build: its runtime is not first in the preload
              // list, and needn't be.
              std::string("ASAN_OPTIONS=verify_asan_link_order=0")}) {
            const std::string name = setting.substr(0, setting.find('=') + 1);
            if (std::none_of(extra_env.begin(), extra_env.end(),
                             [&](const std::string& own) { return own.rfind(name, 0) == 0; }))
                options.env.push_back(setting);
        }
        options.output_path = output().string();
        program.insert(program.end(), arguments.begin(), arguments.end());
        host = test_process::spawn(program, options);
        ASSERT_GT(host, 0);
        ASSERT_TRUE(wait_until([&] { return said().find("ready\n") != std::string::npos; }))
            << said();
    }

    std::filesystem::path settings_folder() const
    {
        return folder.path() / "Library/Application Support/Tavro Volume";
    }

    // The settings file as the window saves it: a whole new file renamed
    // over, in `into` (its folder, or where its link leads). Written out of
    // sight first, so that only the rename tells of it.
    void store_level(const char* value, std::filesystem::path into = {},
                     const char* name = "tavro_openal_volume.ini")
    {
        if (into.empty())
            into = settings_folder();
        std::filesystem::create_directories(into);
        const auto staged = folder.path() / ".staged";
        std::filesystem::create_directories(staged);
        std::ofstream(staged / "new") << "[Volume]\nvalue = " << value << "\n";
        std::filesystem::rename(staged / "new", into / name);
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
    std::vector<std::string> extra_env;  // "NAME=value" for the program, over the fixture's
    tavro::UdpSocket sender = tavro::NO_SOCKET;
    pid_t host = -1;
};
