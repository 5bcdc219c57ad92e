// SPDX-License-Identifier: MIT
// What the gain library adds to a game's start (run with the library in
// LD_PRELOAD and OpenAL Soft's null output, in a network namespace of its
// own, as bench/run does):
//   first_sound rounds N
//                   N programs started, each timed from its fork until its
//                   first context plays its first sound (alSourcePlay has
//                   returned): the loader, the library's start and OpenAL's
//                   own; median and 99th percentile with the library, and
//                   without it
//   first_sound play   (the program the rounds start)
#include <AL/al.h>
#include <AL/alc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A game's first sound: a device, a context, a source playing a buffer.
int play()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    static const short samples[441] = {};
    ALuint buffer = 0;
    ALuint source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples, sizeof samples, 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source);
    // Heard: the parent's clock stops at this byte.
    [[maybe_unused]] const auto written = ::write(1, "p", 1);
    std::_Exit(0);
}

// Milliseconds from fork to first sound, sorted, over `rounds` programs.
std::vector<double> round_of(const char* self, const char* preload, int rounds)
{
    std::vector<double> millis;
    for (int i = 0; i < rounds; ++i) {
        int heard[2];
        if (::pipe(heard) != 0)
            break;
        const auto started = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(heard[1], 1);
            std::freopen("/dev/null", "w", stderr);
            if (preload)
                ::setenv("LD_PRELOAD", preload, 1);
            else
                ::unsetenv("LD_PRELOAD");
            ::execl(self, self, "play", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(heard[1]);
        char byte = 0;
        const bool played = ::read(heard[0], &byte, 1) == 1;
        const auto elapsed = Clock::now() - started;
        ::close(heard[0]);
        ::waitpid(child, nullptr, 0);
        if (played)
            millis.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    }
    std::sort(millis.begin(), millis.end());
    return millis;
}

double at(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "play") == 0)
        return play();
    const int rounds = argc > 2 && std::strcmp(argv[1], "rounds") == 0 ? std::atoi(argv[2]) : 0;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: first_sound rounds N\n");
        return 2;
    }
    const char* preload = std::getenv("LD_PRELOAD");
    ::unsetenv("LD_PRELOAD");
    // Alternated, so that a machine that slows down meanwhile slows both.
    std::vector<double> with;
    std::vector<double> without;
    for (int i = 0; i < rounds; ++i) {
        const auto a = round_of(argv[0], preload, 1);
        const auto b = round_of(argv[0], nullptr, 1);
        with.insert(with.end(), a.begin(), a.end());
        without.insert(without.end(), b.begin(), b.end());
    }
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    std::printf("| start to first sound (%d programs) | %.2f ms, p99 %.2f ms | %.2f ms, p99 %.2f ms "
                "without the library |\n",
                rounds, at(with, 0.5), at(with, 0.99), at(without, 0.5), at(without, 0.99));
    return with.size() == without.size() && !with.empty() ? 0 : 3;
}
