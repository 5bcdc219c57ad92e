// SPDX-License-Identifier: MIT
// The gain library inside a program, measured (run with the library in
// LD_PRELOAD and OpenAL Soft's null output, in a network namespace of its
// own: bench/run does that):
//   gain_library latency N   N gains sent to the port the library holds,
//                            each timed until OpenAL has it: median, p99
//   gain_library idle S      wake-ups of the library's thread over S idle
//                            seconds, per second
//   gain_library exit N      with the port held by another, N programs
//                            that make a context and end at once: median
//                            time from start to end, with the library and
//                            without it
//   gain_library calls N     the program's own alListenerf(AL_GAIN) and
//                            alGetListenerf, N of each, through the library
//                            and straight to OpenAL: median time per call,
//                            over 15 rounds
//   gain_library follow N    with the port held by another, N saves of the
//                            settings file as the window makes them, each
//                            timed until the library has applied its
//                            level: in its folder, then through a link
//                            into another folder (a HOME of its own)
//   gain_library flood KIND S  another user's program (uid 65534) floods the
//                            port the library holds for S seconds while
//                            this user changes the level every 100 ms:
//                            the CPU the library's thread spends, and how
//                            long each change takes to be applied. KIND:
//                            idle (19,000 idle sockets of that user's, 50
//                            datagrams a second, each from a socket
//                            closed at once), closed (100,000 a second,
//                            each from a socket closed at once), kept
//                            (100,000 a second from one socket kept)
//   gain_library flooder KIND  (the flood alone, for the proxy's benchmark)
//   gain_library quick       (the program the exit round starts)
#include "gain/real_dlsym.h"
#include "tests/openal/gain_thread_status.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using GetListenerF = void (*)(ALenum, ALfloat*);
using ListenerF = void (*)(ALenum, ALfloat);

sockaddr_in listener_address()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(10787);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

double at(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

ALCcontext* open_context()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (context)
        alcMakeContextCurrent(context);
    return context;
}

void close_context()
{
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = alcGetContextsDevice(context);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

int latency(int rounds)
{
    if (!open_context())
        return 2;
    const auto applied = reinterpret_cast<GetListenerF>(
        tavro::gain::loaded_function("libopenal.so.1", "alGetListenerf"));
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = listener_address();
    // Until the library holds the port and has taken a first gain.
    for (int i = 0; i < 2000; ++i) {
        ::sendto(sender, "0.5000", 6, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ALfloat gain = 0;
        applied(AL_GAIN, &gain);
        if (gain == 0.5f)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<double> micros;
    for (int i = 0; i < rounds; ++i) {
        const char* text = i % 2 ? "0.5000" : "0.2500";
        const ALfloat wanted = i % 2 ? 0.5f : 0.25f;
        const auto sent = Clock::now();
        ::sendto(sender, text, 6, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ALfloat gain = 0;
        while (applied(AL_GAIN, &gain), gain != wanted) {
            if (Clock::now() - sent > std::chrono::seconds(1))
                return 3;
            std::this_thread::yield();  // the library's thread may need this core
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("| datagram to gain applied (%d gains) | %.1f µs | %.1f µs |\n", rounds,
                at(micros, 0.5), at(micros, 0.99));
    close_context();
    return 0;
}

int idle(int seconds)
{
    if (!open_context())
        return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long before = gain_thread_switches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = gain_thread_switches();
    std::printf("| wake-ups of the library's thread while idle | %.2f per second | over %d s |\n",
                static_cast<double>(after - before) / seconds, seconds);
    close_context();
    return 0;
}

double exit_round(const char* self, const char* preload, int rounds)
{
    std::vector<double> millis;
    for (int i = 0; i < rounds; ++i) {
        const auto started = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            // OpenAL's own line about the device left open.
            std::freopen("/dev/null", "w", stderr);
            if (preload)
                ::setenv("LD_PRELOAD", preload, 1);
            else
                ::unsetenv("LD_PRELOAD");
            ::execl(self, self, "quick", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    return at(millis, 0.5);
}

int exit_delay(const char* self, int rounds)
{
    const char* preload = std::getenv("LD_PRELOAD");
    ::unsetenv("LD_PRELOAD");
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = listener_address();
    if (::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 2;
    const double with = exit_round(self, preload, rounds);
    const double without = exit_round(self, nullptr, rounds);
    std::printf("| a program that makes a context and ends, port taken (%d runs) | %.1f ms | "
                "%.1f ms without the library |\n", rounds, with, without);
    ::close(holder);
    return 0;
}

// Nanoseconds per pair of calls (a set and a read back), median of 15
// rounds of `count`.
double per_call(ListenerF set, GetListenerF get, int count)
{
    std::vector<double> nanos;
    for (int round = 0; round < 15; ++round) {
        const auto started = Clock::now();
        ALfloat read = 0;
        for (int i = 0; i < count; ++i) {
            set(AL_GAIN, 0.5f);
            get(AL_GAIN, &read);
        }
        nanos.push_back(std::chrono::duration<double, std::nano>(Clock::now() - started).count() /
                        count);
    }
    return at(nanos, 0.5);
}

int calls(int count)
{
    if (!open_context())
        return 2;
    const auto real_set = reinterpret_cast<ListenerF>(
        tavro::gain::loaded_function("libopenal.so.1", "alListenerf"));
    const auto real_get = reinterpret_cast<GetListenerF>(
        tavro::gain::loaded_function("libopenal.so.1", "alGetListenerf"));
    const double through = per_call(&alListenerf, &alGetListenerf, count);
    const double straight = per_call(real_set, real_get, count);
    std::printf("| the program's alListenerf(AL_GAIN) and alGetListenerf, per pair | %.0f ns | "
                "%.0f ns straight to OpenAL |\n", through, straight);
    close_context();
    return 0;
}

// The window's save: a new file renamed over the old one.
void save(const std::filesystem::path& folder, const std::string& name, int percent)
{
    std::ofstream(folder / "new") << "[Volume]\nvalue = " << percent << ".0\n";
    std::filesystem::rename(folder / "new", folder / name);
}

int follow(int rounds)
{
    char home_template[] = "/tmp/tavro-bench-XXXXXX";
    const char* home = ::mkdtemp(home_template);
    if (!home)
        return 2;
    const std::filesystem::path settings =
        std::filesystem::path(home) / "Library/Application Support/Tavro Volume";
    const std::filesystem::path elsewhere = std::filesystem::path(home) / "elsewhere";
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(elsewhere);
    ::setenv("HOME", home, 1);
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = listener_address();
    if (::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !open_context())
        return 2;
    const auto applied = reinterpret_cast<GetListenerF>(
        tavro::gain::loaded_function("libopenal.so.1", "alGetListenerf"));
    // Past the port's patience: the library follows the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto time_saves = [&](const std::filesystem::path& folder, const std::string& name) {
        std::vector<double> micros;
        for (int i = 0; i < rounds; ++i) {
            const int percent = i % 2 ? 50 : 25;
            const auto started = Clock::now();
            save(folder, name, percent);
            ALfloat gain = 0;
            while (applied(AL_GAIN, &gain), gain != static_cast<ALfloat>(percent) / 100.0f) {
                if (Clock::now() - started > std::chrono::seconds(1))
                    return std::vector<double>{};
                std::this_thread::yield();
            }
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        }
        return micros;
    };
    const auto in_folder = time_saves(settings, "tavro_openal_volume.ini");
    std::filesystem::remove(settings / "tavro_openal_volume.ini");
    std::filesystem::create_symlink(elsewhere / "kept.ini", settings / "tavro_openal_volume.ini");
    save(elsewhere, "kept.ini", 75);  // the library sees the new link
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto through_link = time_saves(elsewhere, "kept.ini");
    if (in_folder.empty() || through_link.empty())
        return 3;
    std::printf("| a save to a passive copy's new level (%d saves) | %.1f µs | %.1f µs |\n", rounds,
                at(in_folder, 0.5), at(in_folder, 0.99));
    std::printf("| the same through a link into another folder | %.1f µs | %.1f µs |\n",
                at(through_link, 0.5), at(through_link, 0.99));
    close_context();
    ::close(holder);
    std::filesystem::remove_all(home);
    return 0;
}

// The time the library's thread has spent on a CPU, from the scheduler's
// own count (nanoseconds, where /proc/PID/stat counts in ticks).
double gain_thread_cpu_seconds()
{
    std::ifstream schedstat(gain_thread_task() / "schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

struct FloodKind {
    const char* name;
    int idle_sockets;
    int per_second;
    bool kept;
};

const FloodKind* flood_kind(const char* name)
{
    static const FloodKind kinds[] = {{"idle", 19000, 50, false},
                                      {"closed", 0, 100000, false},
                                      {"kept", 0, 100000, true}};
    for (const FloodKind& kind : kinds)
        if (std::strcmp(kind.name, name) == 0)
            return &kind;
    return nullptr;
}

// The other user's program, in this process: it gives up root for uid
// 65534, opens its idle sockets, says it is ready and floods until `stop`
// ends (a read that doesn't fail); the number it sent, or -1.
long run_flood(const FloodKind& kind, int stop, const std::function<void()>& ready)
{
    const rlimit many{40000, 40000};
    ::setrlimit(RLIMIT_NOFILE, &many);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        return -1;
    std::vector<int> idle;
    for (int i = 0; i < kind.idle_sockets; ++i) {
        idle.push_back(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in any = listener_address();
        any.sin_port = 0;
        ::bind(idle.back(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
    }
    ::fcntl(stop, F_SETFL, O_NONBLOCK);
    const sockaddr_in to = listener_address();
    const int kept = kind.kept ? ::socket(AF_INET, SOCK_DGRAM, 0) : -1;
    long sent = 0;
    const auto start = Clock::now();
    ready();
    char nothing;
    while (::read(stop, &nothing, 1) < 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long due = static_cast<long>(elapsed * kind.per_second);
        for (; sent < due; ++sent) {
            const int fd = kind.kept ? kept : ::socket(AF_INET, SOCK_DGRAM, 0);
            ::sendto(fd, "0.0000", 6, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (!kind.kept)
                ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(kind.per_second > 1000 ? 200 : 5000));
    }
    return sent;
}

// Forks the other user's program; it floods until `stop`'s other end
// closes and then writes how many it sent to `count`.
pid_t start_flood(const FloodKind& kind, int& stop, int& count)
{
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(down[0]);
        ::close(up[1]);
        stop = down[1];
        count = up[0];
        char ready = 0;
        return ::read(count, &ready, 1) == 1 && ready == 'R' ? child : -1;
    }
    ::close(down[1]);
    ::close(up[0]);
    const long sent = run_flood(kind, down[0], [&] {
        if (::write(up[1], "R", 1) != 1)
            ::_exit(1);
    });
    if (sent < 0 || ::write(up[1], &sent, sizeof sent) != sizeof sent)
        ::_exit(1);
    ::_exit(0);
}

// For the proxy's benchmark under Wine: the flood alone, until standard
// input ends; "ready" once it floods, then the datagrams a second it sent.
int flooder(const char* kind_name)
{
    const FloodKind* kind = flood_kind(kind_name);
    if (!kind)
        return 2;
    const auto started = Clock::now();
    const long sent = run_flood(*kind, STDIN_FILENO, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%.0f\n", static_cast<double>(sent) / wall);
    return sent < 0 ? 1 : 0;
}

int flood(const char* kind_name, int seconds)
{
    const FloodKind* kind = flood_kind(kind_name);
    if (!kind || !open_context())
        return 2;
    const auto applied = reinterpret_cast<GetListenerF>(
        tavro::gain::loaded_function("libopenal.so.1", "alGetListenerf"));
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = listener_address();
    const auto send_and_wait = [&](const char* text, ALfloat wanted, std::chrono::milliseconds patience) {
        const auto sent = Clock::now();
        ::sendto(sender, text, 6, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ALfloat gain = 0;
        while (applied(AL_GAIN, &gain), gain != wanted) {
            if (Clock::now() - sent > patience)
                return -1.0;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    };
    bool ready = false;
    for (int i = 0; i < 400 && !ready; ++i)
        ready = send_and_wait(i % 2 ? "0.5000" : "0.2500", i % 2 ? 0.5f : 0.25f,
                              std::chrono::milliseconds(5)) >= 0;
    if (!ready)
        return 3;
    int stop = -1, count = -1;
    const pid_t flooder = start_flood(*kind, stop, count);
    if (flooder < 0)
        return 4;
    const double cpu_before = gain_thread_cpu_seconds();
    const auto started = Clock::now();
    std::vector<double> delays;
    int lost = 0;
    for (int i = 0; Clock::now() - started < std::chrono::seconds(seconds); ++i) {
        const double delay = send_and_wait(i % 2 ? "0.5000" : "0.2500", i % 2 ? 0.5f : 0.25f,
                                           std::chrono::milliseconds(100));
        if (delay < 0)
            ++lost;
        else
            delays.push_back(delay);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = gain_thread_cpu_seconds() - cpu_before;
    ::close(stop);
    long sent = 0;
    if (::read(count, &sent, sizeof sent) != sizeof sent)
        sent = -1;
    ::waitpid(flooder, nullptr, 0);
    std::printf("| flood \"%s\": %.0f datagrams a second for %.0f s | library's thread %.2f s of CPU "
                "(%.1f %% of a core) | your changes: %zu applied, median %.2f ms, p99 %.2f ms, %d "
                "not within 100 ms |\n",
                kind->name, static_cast<double>(sent) / wall, wall, cpu, 100 * cpu / wall,
                delays.size(), delays.empty() ? -1.0 : at(delays, 0.5),
                delays.empty() ? -1.0 : at(delays, 0.99), lost);
    close_context();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if (std::strcmp(mode, "latency") == 0 && count > 0)
        return latency(count);
    if (std::strcmp(mode, "idle") == 0 && count > 0)
        return idle(count);
    if (std::strcmp(mode, "exit") == 0 && count > 0)
        return exit_delay(argv[0], count);
    if (std::strcmp(mode, "follow") == 0 && count > 0)
        return follow(count);
    if (std::strcmp(mode, "calls") == 0 && count > 0)
        return calls(count);
    if (std::strcmp(mode, "flooder") == 0 && argc > 2)
        return flooder(argv[2]);
    if (std::strcmp(mode, "flood") == 0 && argc > 3)
        return flood(argv[2], std::atoi(argv[3]));
    if (std::strcmp(mode, "quick") == 0)
        return open_context() ? 0 : 2;
    std::fprintf(stderr, "usage: gain_library latency N | idle S | exit N | calls N | follow N | flood KIND S\n");
    return 2;
}
