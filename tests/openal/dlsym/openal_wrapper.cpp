// SPDX-License-Identifier: MIT
// Another preloaded OpenAL wrapper, as a game overlay or a sound tool
// might be: it halves every listener gain the program sets, and finds the
// functions it wraps with dlsym(RTLD_NEXT), the usual way, with no guard
// of its own against being handed itself again.
//
// With WRAPPER_HOLD=N it also holds the main thread's Nth listener gain
// (says "holding" on standard output) until a gain set from another thread
// has passed through it, 20 s at most: the program's call caught between
// ours and OpenAL while a gain of ours is applied.
#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int> main_thread_sets{0};
std::atomic<bool> other_thread_set{false};

void maybe_hold()
{
    static const char* const which = std::getenv("WRAPPER_HOLD");
    static const int hold = which ? std::atoi(which) : 0;
    if (hold <= 0)
        return;
    if (::gettid() != ::getpid()) {
        other_thread_set = true;
        return;
    }
    if (++main_thread_sets != hold)
        return;
    std::printf("holding\n");
    std::fflush(stdout);
    for (int i = 0; i < 4000 && !other_thread_set; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ALCcontext* alcCreateContext(
    ALCdevice* device, const ALCint* attributes)
{
    static const auto real = next<ALCcontext* (*)(ALCdevice*, const ALCint*)>("alcCreateContext");
    return real ? real(device, attributes) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void alListenerf(ALenum param, ALfloat value)
{
    static const auto real = next<void (*)(ALenum, ALfloat)>("alListenerf");
    if (param == AL_GAIN)
        maybe_hold();
    if (real)
        real(param, param == AL_GAIN ? value / 2 : value);
}
