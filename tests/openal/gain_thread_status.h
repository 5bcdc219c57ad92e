// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What /proc says of the gain library's thread ("tavro-gain") in this
// process, for the programs that the library is preloaded into.

// The thread's folder in /proc/self/task; empty where there is no such
// thread.
inline std::filesystem::path gain_thread_task()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "tavro-gain")
            return task.path();
    }
    return {};
}

// A line of the thread's status, from its colon on; empty where there is
// no such thread.
inline std::string gain_thread_status(const std::string& key)
{
    const std::filesystem::path task = gain_thread_task();
    if (task.empty())
        return {};
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// The times the thread was switched to so far (voluntary and not); -1
// where there is no such thread.
inline long gain_thread_switches()
{
    const std::string voluntary = gain_thread_status("voluntary_ctxt_switches");
    if (voluntary.empty())
        return -1;
    return std::atol(voluntary.c_str()) +
           std::atol(gain_thread_status("nonvoluntary_ctxt_switches").c_str());
}
