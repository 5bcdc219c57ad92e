// SPDX-License-Identifier: MIT
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace test_process {
namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged(overrides);
    for (char** entry = environ; *entry; ++entry) {
        const std::string inherited(*entry);
        const auto name = inherited.substr(0, inherited.find('=') + 1);
        bool overridden = false;
        for (const auto& o : overrides)
            overridden = overridden || o.compare(0, name.size(), name) == 0;
        if (!overridden)
            merged.push_back(inherited);
    }
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn_with_stdout(const std::vector<std::string>& argv, const Options& options, int stdout_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.output_path.empty() ? "/dev/null" : options.output_path;
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     stdout_fd >= 0 ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.pass_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.pass_fd, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }

    std::vector<std::string> args(argv);
    std::vector<std::string> env = merged_environment(options.env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                     env_pointers.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const Options& options)
{
    return spawn_with_stdout(argv, options, -1);
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!wait_exit(pid, std::chrono::seconds(5))) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, std::chrono::seconds(5));
    }
}

void stop_hard(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    wait_exit(pid, std::chrono::seconds(5));
}

void stop_group(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    wait_exit(pid, std::chrono::seconds(5));
    // Whatever of the group outlived its leader.
    for (int round = 0; round < 100 && ::kill(-pid, 0) == 0; ++round) {
        ::kill(-pid, round < 50 ? SIGTERM : SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    wait_exit(pid, std::chrono::seconds(5));
}

std::string capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds timeout)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {};
    Options options;
    options.env = env;
    const pid_t pid = spawn_with_stdout(argv, options, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{pipe_fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const auto size = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (size <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(size));
    }
    ::close(pipe_fds[0]);
    if (pid > 0 && !wait_exit(pid, std::chrono::milliseconds(100)))
        stop(pid);
    return output;
}

}  // namespace test_process
