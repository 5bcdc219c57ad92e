// SPDX-License-Identifier: MIT
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

// Starts, awaits and stops child processes for tests. Both spawn and capture go through one fork
// and exec helper, which differs only in where the child's output goes. The stop functions signal
// a child and then reap it through wait_exit, the one place that calls waitpid. A pid is spent
// once wait_exit has returned a status for it.
extern char** environ;

namespace test_process {
namespace {

// Overrides go in first, then each inherited entry whose name none of them sets.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged(overrides);
    for (char** entry = environ; *entry; ++entry) {
        const std::string inherited(*entry);
        // The name keeps its "=", so an override of PATH_X=1 doesn't hide an inherited PATH=/bin.
        const auto name = inherited.substr(0, inherited.find('=') + 1);
        bool overridden = false;
        for (const auto& o : overrides)
            overridden = overridden || o.compare(0, name.size(), name) == 0;
        if (!overridden)
            merged.push_back(inherited);
    }
    return merged;
}

// The pointers borrow the strings' buffers, so `strings` must stay alive and unchanged until the
// exec. The closing null ends the list for execvpe.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// fork and exec rather than posix_spawn, for the one thing posix_spawn
// can't ask: the child is killed when the test process ends, however it
// ends (a crash, ctest's timeout), so no program outlives its test.
pid_t spawn_with_stdout(const std::vector<std::string>& argv, const Options& options, int stdout_fd)
{
    // Everything the child needs is made before the fork: after it, in a
    // test with threads, only async-signal-safe calls are allowed.
    const std::string output = options.output_path.empty() ? "/dev/null" : options.output_path;
    std::vector<std::string> args(argv);
    std::vector<std::string> env = merged_environment(options.env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(env);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;  // the child's, or -1

    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after the prctl. One that ended before it
    // shows as a changed parent pid.
    if (::getppid() != parent)
        ::_exit(127);  // the test ended already
    // The group's id is then the child's pid, which stop_group relies on when it signals -pid.
    if (options.own_group)
        ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    // Standard output and error are opened separately, each with its own offset; O_APPEND keeps
    // them from overwriting each other. Only this open truncates, so the file starts empty.
    const int out = stdout_fd >= 0 ? stdout_fd
                                   : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    const int err = stdout_fd >= 0 ? ::open("/dev/null", O_WRONLY)
                                   : ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || err < 0)
        ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Everything else the test holds open stays with the test.
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    // A signal mask survives exec: a SIGTERM blocked in the forking thread would stay blocked in
    // the program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    ::_exit(127);
}

}  // namespace

// A program that can't be executed still gives a pid here; its child exits with 127.
pid_t spawn(const std::vector<std::string>& argv, const Options& options)
{
    return spawn_with_stdout(argv, options, -1);
}

// Also returns nothing, at once, when waitpid fails, as for a child already reaped.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Checked after waitpid, so a timeout of zero still looks once.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop(pid_t pid)
{
    // kill takes 0 as the caller's own group and -1 as every process it may signal, so a failed
    // spawn's pid must not get through.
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
    // Reaps the leader first: as a zombie it would still count as a member of the group in the
    // loop below.
    wait_exit(pid, std::chrono::seconds(5));
    // Whatever of the group outlived its leader.
    for (int round = 0; round < 100 && ::kill(-pid, 0) == 0; ++round) {
        ::kill(-pid, round < 50 ? SIGTERM : SIGKILL);
        // 100 rounds of 20 ms make about 2 s: SIGTERM for the first half, SIGKILL for the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    wait_exit(pid, std::chrono::seconds(5));
}

std::string capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds timeout)
{
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of programs started elsewhere meanwhile; the child's dup2
    // onto standard output clears the flag on that copy.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {};
    Options options;
    options.env = env;
    // The parent's write end is closed straight after, or the read below would never see the end
    // of the output.
    const pid_t pid = spawn_with_stdout(argv, options, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{pipe_fds[0], POLLIN, 0};
        // Waits in slices of 50 ms, so a silent child can't hold the loop past the deadline for
        // long.
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const auto size = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (size <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(size));
    }
    ::close(pipe_fds[0]);
    // Output can end shortly before the process does, hence the short grace before it is stopped.
    if (pid > 0 && !wait_exit(pid, std::chrono::milliseconds(100)))
        stop(pid);
    return output;
}

}  // namespace test_process
