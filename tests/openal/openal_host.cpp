// SPDX-License-Identifier: MIT
// A small OpenAL program of the tests' own, run unchanged under
// tavro-openal-run on OpenAL Soft's null output. It reads the gain really
// applied with OpenAL's own alGetListenerf, past the preloaded library.
//
//   openal_gain_host own-gain     sets its own gain 0.5; waits (20 s at most)
//                                 until the applied gain changes,
//                                 then prints "heard G", and "own G",
//                                 "own-v G", "own-dlsym-v G", "own-proc-v G":
//                                 its own gain read back by alGetListenerf
//                                 and alGetListenerfv linked, and by
//                                 alGetListenerfv found with dlsym in
//                                 OpenAL's handle and with alGetProcAddress
//   openal_gain_host held-set     sets its own gain 0.5, waits until the
//                                 library holds the port, prints "ready",
//                                 sets 0.5 again (a wrapper after ours may
//                                 hold that call), then prints "heard G"
//   openal_gain_host two-current  makes contexts A (the process's current)
//                                 and B (this thread's), sets its own gain
//                                 0.5 (on B), waits (20 s at most) until B's
//                                 applied gain changes and prints "A G" and
//                                 "B G", each context's applied gain
//   openal_gain_host exec         makes a context, waits until the library
//                                 holds the port, and runs itself again
//                                 as "inherited"
//   openal_gain_host inherited    prints "inherited L": the eventfd,
//                                 inotify and socket descriptors it was
//                                 started with, "none" for none
//   openal_gain_host slow-exit    makes a context, waits until the library
//                                 holds the port, exits; an exit handler
//                                 that runs after the library's prints
//                                 "exit-cpu N": the clock ticks the
//                                 library's thread used in the second it
//                                 then waits
//   openal_gain_host churn S      for S seconds, on two threads, creates
//                                 contexts, sets and reads back its own gain
//                                 and destroys them; "mismatch" on any
//                                 read that isn't what it set
//   openal_gain_host no-context   opens nothing for 1 s
//   openal_gain_host preload      prints LD_PRELOAD as it was given
//   openal_gain_host renew GO     sets its own gain 0.5, waits for a gain
//                                 and prints "first G"; once the file GO
//                                 exists, destroys the context, makes a new
//                                 one, waits (20 s at most) for a gain other
//                                 than 1 and prints "heard G" and "own G"
//   openal_gain_host held-first   holds 127.0.0.1:10787 itself while it
//                                 makes its first context, as the window's
//                                 probe does for an instant, lets go 100 ms
//                                 later, then carries on as own-gain
//   openal_gain_host follow      sets its own gain 0.5, prints "start G" for
//                                 the gain applied, waits (20 s at most)
//                                 for another and prints "heard G"
//   openal_gain_host fork        makes a context, forks; the child makes a
//                                 context of its own, prints "child G thread
//                                 T port P": the gain applied there, whether
//                                 the library's thread runs in it and
//                                 whether it holds the port; exits; the
//                                 parent prints "child-status S", then
//                                 carries on as follow
//   openal_gain_host quick       makes a context and ends at once; prints
//                                 "held N" for the milliseconds the exit
//                                 handlers registered after its own (the
//                                 library's among them) kept the exit
//   openal_gain_host close-all LOG wake|port|wake-eventfd
//                                 makes a context, waits until the library
//                                 holds the port, closes every descriptor
//                                 from 3 up (close_range) and opens a log
//                                 file of its own under the number the
//                                 library's wake-up descriptor or its
//                                 socket had (wake-eventfd: an eventfd of
//                                 its own under the wake-up's number, the
//                                 same kind of file as the library's,
//                                 marked as its main thread's with
//                                 F_SETOWN_EX); prints "ready", then waits
//                                 until the library's thread has ended
//                                 ("thread ended", or "thread runs" after
//                                 20 s) and prints "kept G", the gain still
//                                 applied; at its exit, "log L": the log's
//                                 size, which nothing but itself writes, or
//                                 "eventfd open N" with its count (or
//                                 "eventfd closed")
//   openal_gain_host follow-all GO
//                                 sets its own gain 0.5, then prints "gain
//                                 G" for the gain applied at first and at
//                                 each change, until the file GO exists
//   openal_gain_host idle S      makes a context, then after S seconds
//                                 prints "woken N": the times the library's
//                                 thread ("tavro-gain") was switched to
//                                 in those seconds, and "blocked M": the
//                                 signals it blocks (SigBlk, hexadecimal)
// Each prints "ready" once it has begun.
#include "gain/real_dlsym.h"
#include "tests/openal/gain_thread_status.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::chrono::steady_clock::time_point exit_called;

using GetListenerF = void (*)(ALenum, ALfloat*);
using SetThreadContext = ALCboolean (*)(ALCcontext*);

// OpenAL's own, from its symbol table: dlsym and alGetProcAddress give
// the library's.
float applied_gain()
{
    static const auto real = reinterpret_cast<GetListenerF>(
        tavro::gain::loaded_function("libopenal.so.1", "alGetListenerf"));
    ALfloat gain = -1.0f;
    real(AL_GAIN, &gain);
    return gain;
}

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int own_gain()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    const float start = applied_gain();
    say("ready");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && applied_gain() == start)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("heard %g\n", static_cast<double>(applied_gain()));
    ALfloat own = -1.0f;
    alGetListenerf(AL_GAIN, &own);
    std::printf("own %g\n", static_cast<double>(own));
    own = -1.0f;
    alGetListenerfv(AL_GAIN, &own);
    std::printf("own-v %g\n", static_cast<double>(own));
    own = -1.0f;
    void* const openal = ::dlopen("libopenal.so.1", RTLD_NOW | RTLD_NOLOAD);
    reinterpret_cast<GetListenerF>(::dlsym(openal, "alGetListenerfv"))(AL_GAIN, &own);
    ::dlclose(openal);
    std::printf("own-dlsym-v %g\n", static_cast<double>(own));
    own = -1.0f;
    reinterpret_cast<GetListenerF>(alGetProcAddress("alGetListenerfv"))(AL_GAIN, &own);
    std::printf("own-proc-v %g\n", static_cast<double>(own));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}

// Waits (20 s at most) until the gain applied is no longer `unlike`.
float wait_for_gain_other_than(float unlike)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && applied_gain() == unlike)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return applied_gain();
}

int renew(const char* go)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* first = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!first || !alcMakeContextCurrent(first))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    say("ready");
    std::printf("first %g\n", static_cast<double>(wait_for_gain_other_than(0.5f)));
    std::fflush(stdout);
    for (int i = 0; i < 4000 && ::access(go, F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(first);
    ALCcontext* next = alcCreateContext(device, nullptr);
    if (!next || !alcMakeContextCurrent(next))
        return 2;
    std::printf("heard %g\n", static_cast<double>(wait_for_gain_other_than(1.0f)));
    ALfloat own = -1.0f;
    alGetListenerf(AL_GAIN, &own);
    std::printf("own %g\n", static_cast<double>(own));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(next);
    alcCloseDevice(device);
    return 0;
}

int held_first()
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(10787);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (holder < 0 || ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 3;
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(holder);
    if (!context)
        return 2;
    alcDestroyContext(context);
    alcCloseDevice(device);
    return own_gain();
}

int follow()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    const float start = applied_gain();
    say("ready");
    std::printf("start %g\n", static_cast<double>(start));
    std::fflush(stdout);
    std::printf("heard %g\n", static_cast<double>(wait_for_gain_other_than(start)));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}

// The inode of the socket bound to the listener's port (0x2A23 in
// /proc/net/udp), or "".
std::string listener_port_inode()
{
    std::ifstream table("/proc/net/udp");
    std::string inode;
    for (std::string line; std::getline(table, line);) {
        if (line.find(":2A23 ") != std::string::npos && line.find(":2A23 ") < 30) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            inode = field;
        }
    }
    return inode;
}

// The last descriptor of this process whose /proc link reads `link`; -1.
int descriptor_named(const std::string& link)
{
    int found = -1;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error).string() == link)
            found = std::max(found, std::atoi(fd.path().filename().c_str()));
    }
    return found;
}

bool holds_listener_port()
{
    const std::string inode = listener_port_inode();
    return !inode.empty() && descriptor_named("socket:[" + inode + "]") >= 0;
}

int forked()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context)
        return 2;
    for (int i = 0; i < 4000 && !holds_listener_port(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t child = ::fork();
    if (child == 0) {
        ALCdevice* own_device = alcOpenDevice(nullptr);
        ALCcontext* own = own_device ? alcCreateContext(own_device, nullptr) : nullptr;
        if (!own || !alcMakeContextCurrent(own))
            std::exit(2);
        for (int i = 0; i < 1000 && gain_thread_switches() < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::printf("child %g thread %s port %s\n", static_cast<double>(applied_gain()),
                    gain_thread_switches() >= 0 ? "yes" : "no", holds_listener_port() ? "yes" : "no");
        std::fflush(stdout);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(own);
        alcCloseDevice(own_device);
        // OpenAL's own complaint about the parent's device, still open here.
        std::freopen("/dev/null", "w", stderr);
        std::exit(0);  // the program's exit handlers, ours among them
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    std::printf("child-status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return follow();
}

long log_size(const char* path)
{
    struct stat file;
    return ::stat(path, &file) == 0 ? static_cast<long>(file.st_size) : -1;
}

// "eventfd open N" for the program's own eventfd at `fd` and its count, or
// "eventfd closed".
void say_eventfd(int fd)
{
    eventfd_t count = 0;
    if (::fcntl(fd, F_GETFD) < 0) {
        std::printf("eventfd closed\n");
        return;
    }
    if (::eventfd_read(fd, &count) != 0)
        count = 0;
    std::printf("eventfd open %llu\n", static_cast<unsigned long long>(count));
}

int close_all(const char* log, const std::string& which)
{
    // Exit handlers run last registered first: this one, registered before
    // the library's, runs after it.
    static const char* log_path = log;
    static int own_eventfd = -1;
    std::atexit([] {
        if (own_eventfd >= 0)
            say_eventfd(own_eventfd);
        else
            std::printf("log %ld\n", log_size(log_path));
    });
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    for (int i = 0; i < 4000 && !holds_listener_port(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const float kept = applied_gain();
    const int number = which == "port" ? descriptor_named("socket:[" + listener_port_inode() + "]")
                                       : descriptor_named("anon_inode:[eventfd]");
    if (number < 3)
        return 3;
    ::close_range(3, ~0U, 0);
    // A file of its own, under a number the library had.
    int own = which == "wake-eventfd" ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)
                                      : ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (which == "wake-eventfd") {
        const f_owner_ex owner{F_OWNER_TID, ::gettid()};
        if (::fcntl(own, F_SETOWN_EX, &owner) != 0)
            return 3;
    }
    if (own != number) {
        ::dup3(own, number, O_CLOEXEC);
        ::close(own);
        own = number;
    }
    if (which == "wake-eventfd")
        own_eventfd = own;
    say("ready");
    bool ended = false;
    for (int i = 0; i < 4000 && !ended; ++i) {
        ended = gain_thread_switches() < 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("thread %s\n", ended ? "ended" : "runs");
    std::printf("kept %s\n", applied_gain() == kept ? "yes" : "no");
    std::fflush(stdout);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    (void)own;
    std::exit(0);  // the exit handlers run, the library's among them
}

int follow_all(const char* go)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    say("ready");
    float last = -1.0f;
    while (::access(go, F_OK) != 0) {
        if (const float now = applied_gain(); now != last) {
            std::printf("gain %g\n", static_cast<double>(now));
            std::fflush(stdout);
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}

int idle(int seconds)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context)
        return 2;
    // Until the thread has settled: it holds the port, then sleeps.
    for (int i = 0; i < 1000 && gain_thread_switches() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    say("ready");
    const long before = gain_thread_switches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("woken %ld\n", gain_thread_switches() - before);
    std::printf("blocked %s\n", gain_thread_status("SigBlk").c_str());
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}

bool wait_for_port()
{
    for (int i = 0; i < 4000 && !holds_listener_port(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return holds_listener_port();
}

int held_set()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    if (!wait_for_port())
        return 3;
    say("ready");
    alListenerf(AL_GAIN, 0.5f);
    std::printf("heard %g\n", static_cast<double>(applied_gain()));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}

int two_current()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* a = device ? alcCreateContext(device, nullptr) : nullptr;
    ALCcontext* b = device ? alcCreateContext(device, nullptr) : nullptr;
    const auto set_thread_context =
        reinterpret_cast<SetThreadContext>(alcGetProcAddress(device, "alcSetThreadContext"));
    if (!a || !b || !set_thread_context || !alcMakeContextCurrent(a) || !set_thread_context(b))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    say("ready");
    const float on_b = wait_for_gain_other_than(0.5f);
    set_thread_context(nullptr);
    std::printf("A %g\nB %g\n", static_cast<double>(applied_gain()), static_cast<double>(on_b));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(a);
    alcDestroyContext(b);
    alcCloseDevice(device);
    return 0;
}

int exec_self(const char* self)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !wait_for_port())
        return 2;
    say("ready");
    ::execl("/proc/self/exe", self, "inherited", static_cast<char*>(nullptr));
    return 3;
}

int inherited()
{
    std::string found;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string link = std::filesystem::read_symlink(fd.path(), error).string();
        if (link == "anon_inode:[eventfd]" || link == "anon_inode:inotify" ||
            link.rfind("socket:", 0) == 0)
            found += " " + link;
    }
    std::printf("inherited%s\n", found.empty() ? " none" : found.c_str());
    return 0;
}

// The clock ticks (user and system) the library's thread has used; 0
// once it has ended.
long gain_thread_ticks()
{
    const std::filesystem::path task = gain_thread_task();
    if (task.empty())
        return 0;
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    // Gone between the two reads: it has ended.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 > line.size())
        return 0;
    // Fields 14 and 15 (utime, stime), counted after the name's ")".
    std::istringstream fields(line.substr(name_end + 2));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

int slow_exit()
{
    // Registered before the library's, so it runs after it: the program's
    // own slow clean-up, with the exit under way.
    std::atexit([] {
        const long before = gain_thread_ticks();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("exit-cpu %ld\n", std::max(0L, gain_thread_ticks() - before));
    });
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !wait_for_port())
        return 2;
    say("ready");
    std::exit(0);
}

int churn(int seconds)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return 2;
    const auto set_thread_context =
        reinterpret_cast<SetThreadContext>(alcGetProcAddress(device, "alcSetThreadContext"));
    std::atomic<bool> mismatch{false};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // One thread with the process's current context, one with a context of
    // its own thread.
    auto work = [&](bool thread_local_context) {
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            ALCcontext* context = alcCreateContext(device, nullptr);
            if (!context)
                continue;
            if (thread_local_context)
                set_thread_context(context);
            else
                alcMakeContextCurrent(context);
            const ALfloat mine = 0.1f * static_cast<ALfloat>(round % 10);
            alListenerf(AL_GAIN, mine);
            ALfloat read = -1.0f;
            alGetListenerf(AL_GAIN, &read);
            if (read != mine)
                mismatch = true;
            const ALfloat as_vector[1] = {mine / 2};
            alListenerfv(AL_GAIN, as_vector);
            alGetListenerfv(AL_GAIN, &read);
            if (read != mine / 2)
                mismatch = true;
            if (thread_local_context)
                set_thread_context(nullptr);
            else
                alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
    };
    say("ready");
    std::thread other(work, true);
    work(false);
    other.join();
    alcCloseDevice(device);
    if (mismatch)
        say("mismatch");
    return mismatch ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "own-gain") == 0)
        return own_gain();
    if (std::strcmp(mode, "held-set") == 0)
        return held_set();
    if (std::strcmp(mode, "two-current") == 0)
        return two_current();
    if (std::strcmp(mode, "exec") == 0)
        return exec_self(argv[0]);
    if (std::strcmp(mode, "inherited") == 0)
        return inherited();
    if (std::strcmp(mode, "slow-exit") == 0)
        return slow_exit();
    if (std::strcmp(mode, "churn") == 0)
        return churn(argc > 2 ? std::atoi(argv[2]) : 3);
    if (std::strcmp(mode, "renew") == 0 && argc > 2)
        return renew(argv[2]);
    if (std::strcmp(mode, "held-first") == 0)
        return held_first();
    if (std::strcmp(mode, "follow") == 0)
        return follow();
    if (std::strcmp(mode, "fork") == 0)
        return forked();
    if (std::strcmp(mode, "close-all") == 0 && argc > 3)
        return close_all(argv[2], argv[3]);
    if (std::strcmp(mode, "follow-all") == 0 && argc > 2)
        return follow_all(argv[2]);
    if (std::strcmp(mode, "idle") == 0 && argc > 2)
        return idle(std::atoi(argv[2]));
    if (std::strcmp(mode, "quick") == 0) {
        // Exit handlers run last registered first: this one runs after the
        // library's, which is registered at the first context.
        std::atexit([] {
            const auto held = std::chrono::steady_clock::now() - exit_called;
            std::printf("held %lld\n", static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(held).count()));
        });
        ALCdevice* device = alcOpenDevice(nullptr);
        ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
        say(context ? "ready" : "no context");
        exit_called = std::chrono::steady_clock::now();
        std::exit(0);  // with the context and the device still open
    }
    if (std::strcmp(mode, "preload") == 0) {
        const char* preload = std::getenv("LD_PRELOAD");
        std::printf("%s\n", preload ? preload : "(none)");
        return 0;
    }
    if (std::strcmp(mode, "no-context") == 0) {
        say("ready");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return 0;
    }
    return 2;
}
