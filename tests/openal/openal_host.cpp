// SPDX-License-Identifier: MIT
// A small OpenAL program of the tests' own, run unchanged under
// tavro-openal-run on OpenAL Soft's null output. It reads the gain really
// applied with OpenAL's own alGetListenerf, past the preloaded library.
//
//   openal_gain_host own-gain     sets its own gain 0.5; waits (20 s at most)
//                                 until the applied gain is no longer 0.5,
//                                 then prints "heard G", "own G" and "own-v G"
//   openal_gain_host keep-own     sets its own gain 0.5, waits 1 s, prints
//                                 "heard G" for the applied gain
//   openal_gain_host churn S      for S seconds, on two threads, creates
//                                 contexts, sets and reads back its own gain
//                                 and destroys them; "mismatch" on any
//                                 read that isn't what it set
//   openal_gain_host no-context   opens nothing for 1 s
//   openal_gain_host preload      prints LD_PRELOAD as it was given
// Each prints "ready" once it has begun.
#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using GetListenerF = void (*)(ALenum, ALfloat*);
using SetThreadContext = ALCboolean (*)(ALCcontext*);

float applied_gain()
{
    static const auto real = reinterpret_cast<GetListenerF>(
        ::dlsym(::dlopen("libopenal.so.1", RTLD_LAZY | RTLD_NOLOAD), "alGetListenerf"));
    ALfloat gain = -1.0f;
    real(AL_GAIN, &gain);
    return gain;
}

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int own_gain(bool wait_for_change)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context))
        return 2;
    alListenerf(AL_GAIN, 0.5f);
    say("ready");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait_for_change ? 20 : 1);
    while (std::chrono::steady_clock::now() < end && (!wait_for_change || applied_gain() == 0.5f))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("heard %g\n", static_cast<double>(applied_gain()));
    ALfloat own = -1.0f;
    alGetListenerf(AL_GAIN, &own);
    std::printf("own %g\n", static_cast<double>(own));
    own = -1.0f;
    alGetListenerfv(AL_GAIN, &own);
    std::printf("own-v %g\n", static_cast<double>(own));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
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
        return own_gain(true);
    if (std::strcmp(mode, "keep-own") == 0)
        return own_gain(false);
    if (std::strcmp(mode, "churn") == 0)
        return churn(argc > 2 ? std::atoi(argv[2]) : 3);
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
