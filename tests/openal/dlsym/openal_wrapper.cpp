// SPDX-License-Identifier: MIT
// Another preloaded OpenAL wrapper, as a game overlay or a sound tool
// might be: it halves every listener gain the program sets, and finds the
// functions it wraps with dlsym(RTLD_NEXT), the usual way, with no guard
// of its own against being handed itself again.
#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

namespace {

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
    if (real)
        real(param, param == AL_GAIN ? value / 2 : value);
}
