// SPDX-License-Identifier: MIT
// The OpenAL that a game with an old C++ runtime of its own ships beside it
// (a machine's newer OpenAL may need the machine's newer runtime, which
// the game's copy stands before): built with its own runtime linked in, so
// it needs none from the path. What the tests' player uses of it, and what
// the gain library needs: contexts that hold a listener gain, the current
// context of the process and of a thread (as OpenAL Soft's), mono 16-bit
// buffers and sources. Each play of a source records its buffer at the
// listener's gain after 20 ms of silence, to the file named on the `file =`
// line of $ALSOFT_CONF, as OpenAL Soft's wave output records it (mono, 16
// bits, 44100 Hz, the data chunk's size left at 0).
// The definitions below are the declarations' own; OpenAL 1.24's headers
// mark those noexcept in C++, which they needn't be.
#define AL_DISABLE_NOEXCEPT
#define AL_API __attribute__((visibility("default")))
#define ALC_API __attribute__((visibility("default")))
#include <AL/al.h>
#include <AL/alc.h>

#include "tests/support/named_functions.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Context {
    std::atomic<float> gain{1.0f};
};

struct Device {
    std::FILE* recording = nullptr;
};

// The game's thread plays while the gain library's sets the gain: the
// buffers and sources behind one lock, as a real OpenAL keeps them.
std::mutex lock;
std::map<ALuint, std::vector<ALshort>> buffers;
std::map<ALuint, ALuint> sources;  // each source's buffer
ALuint next_name = 1;
Device* opened = nullptr;

Context* process_current = nullptr;
thread_local Context* thread_current = nullptr;

Context* current()
{
    return thread_current ? thread_current : process_current;
}

std::string recording_path()
{
    const char* config = std::getenv("ALSOFT_CONF");
    std::ifstream lines(config ? config : "");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("file = ", 0) == 0)
            return line.substr(7);
    }
    return "";
}

void put_u32(std::FILE* file, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, 4, file);
}

void put_u16(std::FILE* file, std::uint16_t value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

std::FILE* start_recording()
{
    const std::string path = recording_path();
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!file)
        return nullptr;
    std::fwrite("RIFF", 1, 4, file);
    put_u32(file, 0);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put_u32(file, 16);
    put_u16(file, 1);  // PCM
    put_u16(file, 1);  // mono
    put_u32(file, 44100);
    put_u32(file, 44100 * 2);
    put_u16(file, 2);
    put_u16(file, 16);
    std::fwrite("data", 1, 4, file);
    put_u32(file, 0);
    std::fflush(file);
    return file;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT ALCdevice* ALC_APIENTRY alcOpenDevice(const ALCchar*)
{
    auto* device = new Device{start_recording()};
    const std::lock_guard<std::mutex> held(lock);
    opened = device;
    return reinterpret_cast<ALCdevice*>(device);
}

EXPORT ALCboolean ALC_APIENTRY alcCloseDevice(ALCdevice* device)
{
    auto* closed = reinterpret_cast<Device*>(device);
    const std::lock_guard<std::mutex> held(lock);
    if (closed->recording)
        std::fclose(closed->recording);
    if (opened == closed)
        opened = nullptr;
    delete closed;
    return ALC_TRUE;
}

EXPORT ALCcontext* ALC_APIENTRY alcCreateContext(ALCdevice* device, const ALCint*)
{
    return device ? reinterpret_cast<ALCcontext*>(new Context) : nullptr;
}

EXPORT void ALC_APIENTRY alcDestroyContext(ALCcontext* context)
{
    auto* gone = reinterpret_cast<Context*>(context);
    if (process_current == gone)
        process_current = nullptr;
    if (thread_current == gone)
        thread_current = nullptr;
    delete gone;
}

EXPORT ALCboolean ALC_APIENTRY alcMakeContextCurrent(ALCcontext* context)
{
    process_current = reinterpret_cast<Context*>(context);
    return ALC_TRUE;
}

EXPORT ALCcontext* ALC_APIENTRY alcGetCurrentContext()
{
    return reinterpret_cast<ALCcontext*>(current());
}

// Built with TAVRO_TEST_NO_THREAD_CONTEXT, it has none, as an old vendor's
// OpenAL: one that the gain library can't control.
#ifndef TAVRO_TEST_NO_THREAD_CONTEXT
EXPORT ALCboolean ALC_APIENTRY alcSetThreadContext(ALCcontext* context)
{
    thread_current = reinterpret_cast<Context*>(context);
    return ALC_TRUE;
}

EXPORT ALCcontext* ALC_APIENTRY alcGetThreadContext()
{
    return reinterpret_cast<ALCcontext*>(thread_current);
}
#endif

EXPORT ALenum AL_APIENTRY alGetError()
{
    return AL_NO_ERROR;
}

EXPORT void AL_APIENTRY alListenerf(ALenum param, ALfloat value)
{
    if (param == AL_GAIN && current())
        current()->gain = value;
}

EXPORT void AL_APIENTRY alListenerfv(ALenum param, const ALfloat* values)
{
    if (values)
        alListenerf(param, values[0]);
}

EXPORT void AL_APIENTRY alGetListenerf(ALenum param, ALfloat* value)
{
    if (param == AL_GAIN && current() && value)
        *value = current()->gain;
}

EXPORT void AL_APIENTRY alGetListenerfv(ALenum param, ALfloat* values)
{
    alGetListenerf(param, values);
}

EXPORT void AL_APIENTRY alGenBuffers(ALsizei count, ALuint* names)
{
    const std::lock_guard<std::mutex> held(lock);
    for (ALsizei i = 0; i < count; ++i) {
        names[i] = next_name++;
        buffers[names[i]];
    }
}

EXPORT void AL_APIENTRY alDeleteBuffers(ALsizei count, const ALuint* names)
{
    const std::lock_guard<std::mutex> held(lock);
    for (ALsizei i = 0; i < count; ++i)
        buffers.erase(names[i]);
}

EXPORT void AL_APIENTRY alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                                     ALsizei)
{
    const std::lock_guard<std::mutex> held(lock);
    if (format != AL_FORMAT_MONO16 || !buffers.count(buffer))
        return;
    const auto* samples = static_cast<const ALshort*>(data);
    buffers[buffer].assign(samples, samples + size / 2);
}

EXPORT void AL_APIENTRY alGenSources(ALsizei count, ALuint* names)
{
    const std::lock_guard<std::mutex> held(lock);
    for (ALsizei i = 0; i < count; ++i) {
        names[i] = next_name++;
        sources[names[i]] = 0;
    }
}

EXPORT void AL_APIENTRY alDeleteSources(ALsizei count, const ALuint* names)
{
    const std::lock_guard<std::mutex> held(lock);
    for (ALsizei i = 0; i < count; ++i)
        sources.erase(names[i]);
}

EXPORT void AL_APIENTRY alSourcei(ALuint source, ALenum param, ALint value)
{
    const std::lock_guard<std::mutex> held(lock);
    if (param == AL_BUFFER && sources.count(source))
        sources[source] = static_cast<ALuint>(value);
}

// Each play is over once recorded.
EXPORT void AL_APIENTRY alGetSourcei(ALuint, ALenum param, ALint* value)
{
    if (param == AL_SOURCE_STATE && value)
        *value = AL_STOPPED;
}

EXPORT void AL_APIENTRY alSourcePlay(ALuint source)
{
    const Context* context = current();
    const std::lock_guard<std::mutex> held(lock);
    if (!context || !opened || !opened->recording || !sources.count(source) ||
        !buffers.count(sources[source]))
        return;
    const float gain = context->gain;
    std::vector<ALshort> written(44100 / 50, 0);
    for (const ALshort sample : buffers[sources[source]])
        written.push_back(static_cast<ALshort>(static_cast<float>(sample) * gain));
    for (const ALshort sample : written)
        put_u16(opened->recording, static_cast<std::uint16_t>(sample));
    std::fflush(opened->recording);
}

EXPORT void* AL_APIENTRY alGetProcAddress(const ALchar* name)
{
    const NamedFunction known[] = {
        {"alListenerf", reinterpret_cast<void*>(&alListenerf)},
        {"alListenerfv", reinterpret_cast<void*>(&alListenerfv)},
        {"alGetListenerf", reinterpret_cast<void*>(&alGetListenerf)},
        {"alGetListenerfv", reinterpret_cast<void*>(&alGetListenerfv)},
        {"alGetProcAddress", reinterpret_cast<void*>(&alGetProcAddress)},
    };
    return function_named(known, name);
}

EXPORT void* ALC_APIENTRY alcGetProcAddress(ALCdevice*, const ALCchar* name)
{
    const NamedFunction known[] = {
        {"alcCreateContext", reinterpret_cast<void*>(&alcCreateContext)},
        {"alcDestroyContext", reinterpret_cast<void*>(&alcDestroyContext)},
        {"alcGetCurrentContext", reinterpret_cast<void*>(&alcGetCurrentContext)},
        {"alcGetProcAddress", reinterpret_cast<void*>(&alcGetProcAddress)},
#ifndef TAVRO_TEST_NO_THREAD_CONTEXT
        {"alcSetThreadContext", reinterpret_cast<void*>(&alcSetThreadContext)},
        {"alcGetThreadContext", reinterpret_cast<void*>(&alcGetThreadContext)},
#endif
    };
    if (void* function = function_named(known, name))
        return function;
    return alGetProcAddress(name);
}
