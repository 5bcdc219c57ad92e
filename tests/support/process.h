// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Child processes for end-to-end tests: started with extra environment,
// waited for by polling, never left behind.
namespace test_process {

struct Options {
    std::vector<std::string> env;  // "NAME=value", replacing inherited ones
    std::string output_path;       // stdout and stderr go here; /dev/null if empty
    bool own_group = false;        // leads a process group of its own
};

// The child's pid, or -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const Options& options = {});

// The exit status (128 + signal for a killed child), or nothing while it
// still runs after `timeout`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout);

// SIGTERM, then SIGKILL if it lingers; always reaps.
void stop(pid_t pid);

// SIGKILL at once, as a crash would end it; reaps.
void stop_hard(pid_t pid);

// Stops a child started with own_group and everything it started in turn
// (daemons it spawned, their helpers): SIGTERM to the group, then SIGKILL.
void stop_group(pid_t pid);

// Runs a command to its end (killing it after `timeout`) and returns its
// standard output.
std::string capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace test_process
