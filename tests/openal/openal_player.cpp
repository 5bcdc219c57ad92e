// SPDX-License-Identifier: MIT
// An OpenAL program of the tests' own that plays "tracks": 0.2 s of a
// square wave at half of full scale, then 50 ms of silence, again and again
// until the file GO exists; then it closes OpenAL and prints "tracks N".
//
//   openal_player HOW CONTEXTS GO
//     HOW       how it reaches OpenAL: "linked" (its own calls, as linked),
//               "dlsym" (dlopen of libopenal.so.1 and dlsym on the handle),
//               "getprocaddress" (alcGetProcAddress and alGetProcAddress)
//     CONTEXTS  "one" for one context, "each" for a new context per track
// It prints "ready" once the first track has begun.
#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct OpenAL {
    decltype(&alcOpenDevice) open_device = nullptr;
    decltype(&alcCloseDevice) close_device = nullptr;
    decltype(&alcCreateContext) create_context = nullptr;
    decltype(&alcDestroyContext) destroy_context = nullptr;
    decltype(&alcMakeContextCurrent) make_current = nullptr;
    decltype(&alGenBuffers) gen_buffers = nullptr;
    decltype(&alDeleteBuffers) delete_buffers = nullptr;
    decltype(&alBufferData) buffer_data = nullptr;
    decltype(&alGenSources) gen_sources = nullptr;
    decltype(&alDeleteSources) delete_sources = nullptr;
    decltype(&alSourcei) source_i = nullptr;
    decltype(&alGetSourcei) get_source_i = nullptr;
    decltype(&alSourcePlay) play = nullptr;
};

template <typename Function>
void take(Function& function, void* found)
{
    function = reinterpret_cast<Function>(found);
}

OpenAL linked()
{
    return {alcOpenDevice, alcCloseDevice, alcCreateContext, alcDestroyContext,
            alcMakeContextCurrent, alGenBuffers, alDeleteBuffers, alBufferData,
            alGenSources, alDeleteSources, alSourcei, alGetSourcei, alSourcePlay};
}

// Every function by one lookup function, as a program that loads OpenAL
// itself does.
template <typename Lookup>
OpenAL looked_up(Lookup lookup)
{
    OpenAL al;
    take(al.open_device, lookup("alcOpenDevice"));
    take(al.close_device, lookup("alcCloseDevice"));
    take(al.create_context, lookup("alcCreateContext"));
    take(al.destroy_context, lookup("alcDestroyContext"));
    take(al.make_current, lookup("alcMakeContextCurrent"));
    take(al.gen_buffers, lookup("alGenBuffers"));
    take(al.delete_buffers, lookup("alDeleteBuffers"));
    take(al.buffer_data, lookup("alBufferData"));
    take(al.gen_sources, lookup("alGenSources"));
    take(al.delete_sources, lookup("alDeleteSources"));
    take(al.source_i, lookup("alSourcei"));
    take(al.get_source_i, lookup("alGetSourcei"));
    take(al.play, lookup("alSourcePlay"));
    return al;
}

OpenAL reach(const char* how)
{
    if (std::strcmp(how, "linked") == 0)
        return linked();
    void* handle = ::dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {};
    if (std::strcmp(how, "dlsym") == 0)
        return looked_up([&](const char* name) { return ::dlsym(handle, name); });
    if (std::strcmp(how, "getprocaddress") == 0) {
        const auto alc = reinterpret_cast<decltype(&alcGetProcAddress)>(::dlsym(handle, "alcGetProcAddress"));
        const auto al = reinterpret_cast<decltype(&alGetProcAddress)>(::dlsym(handle, "alGetProcAddress"));
        return looked_up([&](const char* name) {
            return name[2] == 'c' ? alc(nullptr, name) : al(name);
        });
    }
    return {};
}

bool complete(const OpenAL& al)
{
    return al.open_device && al.close_device && al.create_context && al.destroy_context &&
           al.make_current && al.gen_buffers && al.delete_buffers && al.buffer_data &&
           al.gen_sources && al.delete_sources && al.source_i && al.get_source_i && al.play;
}

// 0.2 s at 44100 Hz: a square wave of 441 Hz at half of full scale.
std::vector<ALshort> track()
{
    std::vector<ALshort> samples(8820);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 50) % 2 ? -16384 : 16384;
    return samples;
}

void play_one(const OpenAL& al, const std::vector<ALshort>& samples)
{
    ALuint buffer = 0;
    ALuint source = 0;
    al.gen_buffers(1, &buffer);
    al.buffer_data(buffer, AL_FORMAT_MONO16, samples.data(),
                   static_cast<ALsizei>(samples.size() * sizeof(ALshort)), 44100);
    al.gen_sources(1, &source);
    al.source_i(source, AL_BUFFER, static_cast<ALint>(buffer));
    al.play(source);
    ALint state = AL_PLAYING;
    for (int i = 0; i < 2000 && state == AL_PLAYING; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        al.get_source_i(source, AL_SOURCE_STATE, &state);
    }
    al.delete_sources(1, &source);
    al.delete_buffers(1, &buffer);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const OpenAL al = reach(argv[1]);
    const bool each = std::strcmp(argv[2], "each") == 0;
    const std::string go = argv[3];
    if (!complete(al))
        return 3;
    ALCdevice* device = al.open_device(nullptr);
    if (!device)
        return 4;
    const std::vector<ALshort> samples = track();
    // OpenAL Soft stops the device, and its wave output starts its file
    // afresh, when the last context goes: one more context keeps it going.
    ALCcontext* keeper = each ? al.create_context(device, nullptr) : nullptr;
    ALCcontext* context = nullptr;
    int tracks = 0;
    while (::access(go.c_str(), F_OK) != 0) {
        if (!context) {
            context = al.create_context(device, nullptr);
            if (!context || !al.make_current(context))
                return 5;
        }
        play_one(al, samples);
        if (++tracks == 1) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (each) {
            al.make_current(nullptr);
            al.destroy_context(context);
            context = nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (context) {
        al.make_current(nullptr);
        al.destroy_context(context);
    }
    if (keeper)
        al.destroy_context(keeper);
    al.close_device(device);
    std::printf("tracks %d\n", tracks);
    return 0;
}
