// SPDX-License-Identifier: MIT
// A game built as one built against OpenAL Soft's import library with its
// extension prototypes (AL_ALEXT_PROTOTYPES): every name OpenAL Soft's DLL
// exports is in its import table (all_imports.cpp, made by the build), so
// Windows' loader must find each one before the game starts. It says how
// many it holds ("imports N"), then calls the extension functions that are
// safe to call without sound: a context of the thread's own, set and read
// back ("thread context yes"), and a batch of deferred updates, which the
// tests' original notes ("called alDeferUpdatesSOFT", …).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdio>

extern "C" void* const tavro_all_imports[];
extern "C" const int tavro_all_imports_count;

int main()
{
    int held = 0;
    for (int i = 0; i < tavro_all_imports_count; ++i)
        held += tavro_all_imports[i] != nullptr;
    std::printf("imports %d\n", held);
    std::fflush(stdout);
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context)
        return 2;
    const bool set = alcSetThreadContext(context) == ALC_TRUE;
    const bool same = alcGetThreadContext() == context;
    alDeferUpdatesSOFT();
    alProcessUpdatesSOFT();
    alcSetThreadContext(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    std::printf("thread context %s\n", set && same ? "yes" : "no");
    return set && same ? 0 : 1;
}
