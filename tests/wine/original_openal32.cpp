// SPDX-License-Identifier: MIT
// The tests' own "original" OpenAL32.dll, for the proxy to stand in front
// of: contexts that hold a listener gain and nothing else, the current
// context of the process and of a thread (OpenAL Soft's thread-local
// contexts, unless built with TAVRO_TEST_NO_THREAD_CONTEXT, as an
// installer's router DLL is), one export the proxy doesn't wrap
// (alGetError) and one extension reached only through alGetProcAddress
// (alTestHalveListenerGain). Every other name OpenAL Soft's DLL exports is
// a stub of the build's making (extension_stubs.cpp) that says it was
// called.
// Each declaration of the headers is this DLL's own export.
#define AL_API __declspec(dllexport)
#define ALC_API __declspec(dllexport)
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>
#include <cstring>

namespace {

struct Context {
    float gain = 1.0f;
    bool freed = false;  // destroyed by the game: any later use is noted
};

struct Device {
    int unused = 0;
};

Context* process_current = nullptr;
thread_local Context* thread_current = nullptr;

// A context the game destroyed is kept (so that its address is never
// reused) and any call on it says so: the proxy must have let go of it.
Context* noted(Context* context)
{
    if (context && context->freed) {
        std::printf("a call on a freed context\n");
        std::fflush(stdout);
    }
    return context;
}

Context* current()
{
    return noted(thread_current ? thread_current : process_current);
}

}  // namespace

#define EXPORT extern "C"

EXPORT ALCdevice* ALC_APIENTRY alcOpenDevice(const ALCchar*)
{
    return reinterpret_cast<ALCdevice*>(new Device);
}

EXPORT ALCboolean ALC_APIENTRY alcCloseDevice(ALCdevice* device)
{
    delete reinterpret_cast<Device*>(device);
    return ALC_TRUE;
}

EXPORT ALCcontext* ALC_APIENTRY alcCreateContext(ALCdevice*, const ALCint*)
{
    return reinterpret_cast<ALCcontext*>(new Context);
}

EXPORT void ALC_APIENTRY alcDestroyContext(ALCcontext* context)
{
    Context* gone = reinterpret_cast<Context*>(context);
    if (process_current == gone)
        process_current = nullptr;
    if (thread_current == gone)
        thread_current = nullptr;
    gone->freed = true;
}

EXPORT ALCboolean ALC_APIENTRY alcMakeContextCurrent(ALCcontext* context)
{
    process_current = noted(reinterpret_cast<Context*>(context));
    return ALC_TRUE;
}

EXPORT ALCcontext* ALC_APIENTRY alcGetCurrentContext()
{
    return reinterpret_cast<ALCcontext*>(current());
}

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
    if (param == AL_GAIN && current() && values)
        current()->gain = values[0];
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

namespace {

[[maybe_unused]] ALCboolean ALC_APIENTRY set_thread_context(ALCcontext* context)
{
    thread_current = noted(reinterpret_cast<Context*>(context));
    return ALC_TRUE;
}

[[maybe_unused]] ALCcontext* ALC_APIENTRY get_thread_context()
{
    return reinterpret_cast<ALCcontext*>(thread_current);
}

}  // namespace

// Exported by name too (alext.h declares them, unseen here), as OpenAL
// Soft's DLL does; a router has none of its own to offer.
EXPORT __declspec(dllexport) ALCboolean ALC_APIENTRY alcSetThreadContext(ALCcontext* context)
{
#ifdef TAVRO_TEST_NO_THREAD_CONTEXT
    (void)context;
    return ALC_FALSE;
#else
    return set_thread_context(context);
#endif
}

EXPORT __declspec(dllexport) ALCcontext* ALC_APIENTRY alcGetThreadContext()
{
#ifdef TAVRO_TEST_NO_THREAD_CONTEXT
    return nullptr;
#else
    return get_thread_context();
#endif
}

namespace {

void AL_APIENTRY halve_listener_gain()
{
    if (current())
        current()->gain /= 2;
}

}  // namespace

EXPORT void* AL_APIENTRY alGetProcAddress(const ALchar* name)
{
    const struct {
        const char* name;
        void* function;
    } known[] = {
        {"alListenerf", reinterpret_cast<void*>(&alListenerf)},
        {"alListenerfv", reinterpret_cast<void*>(&alListenerfv)},
        {"alGetListenerf", reinterpret_cast<void*>(&alGetListenerf)},
        {"alGetListenerfv", reinterpret_cast<void*>(&alGetListenerfv)},
        {"alGetError", reinterpret_cast<void*>(&alGetError)},
        {"alGetProcAddress", reinterpret_cast<void*>(&alGetProcAddress)},
        {"alTestHalveListenerGain", reinterpret_cast<void*>(&halve_listener_gain)},
    };
    for (const auto& entry : known) {
        if (name && std::strcmp(entry.name, name) == 0)
            return entry.function;
    }
    return nullptr;
}

EXPORT void* ALC_APIENTRY alcGetProcAddress(ALCdevice*, const ALCchar* name)
{
    const struct {
        const char* name;
        void* function;
    } known[] = {
        {"alcCreateContext", reinterpret_cast<void*>(&alcCreateContext)},
        {"alcDestroyContext", reinterpret_cast<void*>(&alcDestroyContext)},
        {"alcMakeContextCurrent", reinterpret_cast<void*>(&alcMakeContextCurrent)},
        {"alcGetCurrentContext", reinterpret_cast<void*>(&alcGetCurrentContext)},
        {"alcOpenDevice", reinterpret_cast<void*>(&alcOpenDevice)},
        {"alcCloseDevice", reinterpret_cast<void*>(&alcCloseDevice)},
        {"alcGetProcAddress", reinterpret_cast<void*>(&alcGetProcAddress)},
#ifndef TAVRO_TEST_NO_THREAD_CONTEXT
        {"alcSetThreadContext", reinterpret_cast<void*>(&set_thread_context)},
        {"alcGetThreadContext", reinterpret_cast<void*>(&get_thread_context)},
#endif
    };
    for (const auto& entry : known) {
        if (name && std::strcmp(entry.name, name) == 0)
            return entry.function;
    }
    return alGetProcAddress(name);
}
