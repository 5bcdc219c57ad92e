// SPDX-License-Identifier: MIT
// An OpenAL program of the tests' own for what the gain library wraps
// beyond the listener of the current context, run unchanged under
// tavro-openal-run. It reads what OpenAL really holds past the library
// (OpenAL's own functions, from its symbol table).
//
//   front_host names    looks up every function the library stands in
//                       for each way a program can (dlsym in the global
//                       scope and in OpenAL's handle, alcGetProcAddress,
//                       alGetProcAddress, alcGetProcAddress2): each must
//                       be the library's own where OpenAL has it, and
//                       nothing where it doesn't. Prints a line for each
//                       way a name fails, then "names N", then "ready".
//   front_host reverb   on a loopback device of OpenAL Soft, a tone with a
//                       reverb of 5 s in an effect slot whose own gain it
//                       sets to 0.7; renders 0.3 s, prints "ringing yes|no"
//                       (the reverb sounds) and "ready"; waits (20 s at
//                       most) until a gain of 0 is applied, renders 50 ms
//                       and then 1 s, and prints "silent yes|no" (every
//                       sample of that second 0) and "own slot G" (its own
//                       slot gain read back); waits until 0.5 is applied,
//                       renders 50 ms and 0.2 s and prints "back yes|no"
//                       (the tail sounds again, the slot at 0.7 in OpenAL)
//   front_host direct   on an OpenAL with the direct-context functions (the
//                       tests' own), on context B while A is current: its
//                       own gain 0.5 and a slot's own gain 0.6; prints
//                       "ready", waits until a gain of 0 is applied to B
//                       and prints "muted yes|no" (B's slot silent in
//                       OpenAL, both own gains read back), waits until 0.5
//                       reaches B and prints "heard G" (B's gain in OpenAL)
//                       and "slot G" (the slot's)
#include "gain/real_dlsym.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

const char* yes(bool held)
{
    return held ? "yes" : "no";
}

// OpenAL's own function of `name`, past the library: from its symbol
// table, or else from its own alcGetProcAddress.
void* real(const char* name)
{
    if (void* exported = tavro::gain::loaded_function("libopenal.so.1", name))
        return exported;
    using Lookup = void* (*)(ALCdevice*, const ALCchar*);
    static const auto lookup =
        reinterpret_cast<Lookup>(tavro::gain::loaded_function("libopenal.so.1", "alcGetProcAddress"));
    return lookup ? lookup(nullptr, name) : nullptr;
}

bool wait_for(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

bool close_to(float a, float b)
{
    return std::fabs(a - b) < 1e-4f;
}

// The functions the library wraps, this test's own list.
const char* const wrapped[] = {
    "alcCreateContext", "alcDestroyContext", "alListenerf", "alListenerfv", "alGetListenerf",
    "alGetListenerfv", "alGenAuxiliaryEffectSlots", "alDeleteAuxiliaryEffectSlots",
    "alAuxiliaryEffectSlotf", "alAuxiliaryEffectSlotfv", "alGetAuxiliaryEffectSlotf",
    "alGetAuxiliaryEffectSlotfv", "alcGetProcAddress", "alGetProcAddress", "alcGetProcAddress2",
    "alListenerfDirect", "alListenerfvDirect", "alGetListenerfDirect", "alGetListenerfvDirect",
    "alGenAuxiliaryEffectSlotsDirect", "alDeleteAuxiliaryEffectSlotsDirect",
    "alAuxiliaryEffectSlotfDirect", "alAuxiliaryEffectSlotfvDirect",
    "alGetAuxiliaryEffectSlotfDirect", "alGetAuxiliaryEffectSlotfvDirect",
};

bool in_gain_library(void* function)
{
    Dl_info where{};
    if (!function || !::dladdr(function, &where) || !where.dli_fname)
        return false;
    const std::string file = where.dli_fname;
    return file.size() >= 23 && file.compare(file.size() - 23, 23, "libtavro-openal-gain.so") == 0;
}

int failures = 0;

void judge(const char* name, const char* way, void* answer, bool openal_has)
{
    if (openal_has ? in_gain_library(answer) : !answer)
        return;
    std::printf("%s through %s: %s\n", name, way,
                !answer ? "nothing"
                        : (in_gain_library(answer) ? "ours, for a name OpenAL lacks" : "not ours"));
    ++failures;
}

int names()
{
    using Lookup = void* (*)(ALCdevice*, const ALCchar*);
    void* const openal = ::dlopen("libopenal.so.1", RTLD_NOW | RTLD_NOLOAD);
    const auto alc2 = reinterpret_cast<Lookup>(alcGetProcAddress(nullptr, "alcGetProcAddress2"));
    // What OpenAL itself answers, past the library.
    const auto real_alc = reinterpret_cast<Lookup>(real("alcGetProcAddress"));
    const auto real_al = reinterpret_cast<void* (*)(const ALchar*)>(real("alGetProcAddress"));
    const auto real_alc2 = reinterpret_cast<Lookup>(real("alcGetProcAddress2"));
    if (!real_alc || !real_al || (alc2 && !real_alc2))
        return 2;
    int count = 0;
    for (const char* name : wrapped) {
        ++count;
        // Exported by OpenAL, or handed out by it only.
        const bool exported = tavro::gain::loaded_function("libopenal.so.1", name) != nullptr;
        judge(name, "dlsym", ::dlsym(RTLD_DEFAULT, name), exported);
        judge(name, "dlsym in OpenAL's handle", openal ? ::dlsym(openal, name) : nullptr, exported);
        judge(name, "alcGetProcAddress", alcGetProcAddress(nullptr, name),
              real_alc(nullptr, name) != nullptr);
        judge(name, "alGetProcAddress", alGetProcAddress(name), real_al(name) != nullptr);
        if (alc2)
            judge(name, "alcGetProcAddress2", alc2(nullptr, name), real_alc2(nullptr, name) != nullptr);
    }
    std::printf("names %d\n", count);
    say("ready");
    return failures == 0 ? 0 : 1;
}

template <typename Function>
Function through_openal(const char* name)
{
    return reinterpret_cast<Function>(alGetProcAddress(name));
}

float real_listener_gain()
{
    static const auto get = reinterpret_cast<void (*)(ALenum, ALfloat*)>(real("alGetListenerf"));
    ALfloat gain = -1.0f;
    get(AL_GAIN, &gain);
    return gain;
}

int reverb()
{
    using LoopbackOpen = ALCdevice* (*)(const ALCchar*);
    using Render = void (*)(ALCdevice*, ALCvoid*, ALCsizei);
    const auto open = reinterpret_cast<LoopbackOpen>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    const auto render = reinterpret_cast<Render>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    const ALCint attributes[] = {ALC_FREQUENCY,           44100, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,    ALC_FLOAT_SOFT, 0};
    ALCcontext* context = device ? alcCreateContext(device, attributes) : nullptr;
    if (!render || !context || !alcMakeContextCurrent(context))
        return 2;
    // EFX as a program reaches it: through alGetProcAddress.
    const auto gen_effects = through_openal<void (*)(ALsizei, ALuint*)>("alGenEffects");
    const auto effect_i = through_openal<void (*)(ALuint, ALenum, ALint)>("alEffecti");
    const auto effect_f = through_openal<void (*)(ALuint, ALenum, ALfloat)>("alEffectf");
    const auto gen_slots = through_openal<void (*)(ALsizei, ALuint*)>("alGenAuxiliaryEffectSlots");
    const auto slot_i = through_openal<void (*)(ALuint, ALenum, ALint)>("alAuxiliaryEffectSloti");
    const auto slot_f = through_openal<void (*)(ALuint, ALenum, ALfloat)>("alAuxiliaryEffectSlotf");
    const auto get_slot_f = through_openal<void (*)(ALuint, ALenum, ALfloat*)>("alGetAuxiliaryEffectSlotf");
    if (!gen_effects || !effect_i || !effect_f || !gen_slots || !slot_i || !slot_f || !get_slot_f)
        return 2;
    ALuint effect = 0;
    ALuint slot = 0;
    gen_effects(1, &effect);
    effect_i(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    effect_f(effect, AL_REVERB_DECAY_TIME, 5.0f);
    gen_slots(1, &slot);
    slot_i(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    slot_f(slot, AL_EFFECTSLOT_GAIN, 0.7f);
    // A tone of 0.2 s, sent dry and into the reverb.
    std::vector<short> tone(8820);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
    ALuint buffer = 0;
    ALuint source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * sizeof(short)), 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
    alSourcePlay(source);
    // Rendered in stereo frames of floats, as OpenAL Soft mixes (a 16-bit
    // output would add its dither): `seconds` of them, the largest sample.
    std::vector<float> frames;
    const auto play = [&](double seconds) {
        frames.assign(static_cast<std::size_t>(seconds * 44100) * 2, 0.0f);
        render(device, frames.data(), static_cast<ALCsizei>(frames.size() / 2));
        float loudest = 0.0f;
        for (float sample : frames)
            loudest = std::max(loudest, std::fabs(sample));
        return loudest;
    };
    play(0.3);
    std::printf("ringing %s\n", yes(play(0.1) > 0.0f));
    say("ready");
    if (!wait_for([] { return real_listener_gain() == 0.0f; }))
        return 3;
    play(0.05);
    std::printf("silent %s\n", yes(play(1.0) == 0.0f));
    ALfloat own = -1.0f;
    get_slot_f(slot, AL_EFFECTSLOT_GAIN, &own);
    std::printf("own slot %g\n", static_cast<double>(own));
    say("muted");
    if (!wait_for([] { return close_to(real_listener_gain(), 0.5f); }))
        return 3;
    play(0.05);
    const auto real_get_slot_f = reinterpret_cast<void (*)(ALuint, ALenum, ALfloat*)>(
        real("alGetAuxiliaryEffectSlotf"));
    ALfloat in_openal = -1.0f;
    real_get_slot_f(slot, AL_EFFECTSLOT_GAIN, &in_openal);
    std::printf("back %s\n", yes(play(0.2) > 0.0f && close_to(in_openal, 0.7f)));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}

int direct()
{
    using ListenerFDirect = void (*)(ALCcontext*, ALenum, ALfloat);
    using GetListenerFDirect = void (*)(ALCcontext*, ALenum, ALfloat*);
    using GenSlotsDirect = void (*)(ALCcontext*, ALsizei, ALuint*);
    using SlotFDirect = void (*)(ALCcontext*, ALuint, ALenum, ALfloat);
    using GetSlotFDirect = void (*)(ALCcontext*, ALuint, ALenum, ALfloat*);
    const auto listener_f = reinterpret_cast<ListenerFDirect>(alcGetProcAddress(nullptr, "alListenerfDirect"));
    const auto get_listener_f =
        reinterpret_cast<GetListenerFDirect>(alcGetProcAddress(nullptr, "alGetListenerfDirect"));
    const auto gen_slots =
        reinterpret_cast<GenSlotsDirect>(alcGetProcAddress(nullptr, "alGenAuxiliaryEffectSlotsDirect"));
    const auto slot_f = reinterpret_cast<SlotFDirect>(alcGetProcAddress(nullptr, "alAuxiliaryEffectSlotfDirect"));
    const auto get_slot_f =
        reinterpret_cast<GetSlotFDirect>(alcGetProcAddress(nullptr, "alGetAuxiliaryEffectSlotfDirect"));
    const auto real_get_listener_f = reinterpret_cast<GetListenerFDirect>(real("alGetListenerfDirect"));
    const auto real_get_slot_f = reinterpret_cast<GetSlotFDirect>(real("alGetAuxiliaryEffectSlotfDirect"));
    if (!listener_f || !get_listener_f || !gen_slots || !slot_f || !get_slot_f || !real_get_listener_f ||
        !real_get_slot_f)
        return 2;
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* a = device ? alcCreateContext(device, nullptr) : nullptr;
    ALCcontext* b = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!a || !b || !alcMakeContextCurrent(a))
        return 2;
    listener_f(b, AL_GAIN, 0.5f);
    ALuint slot = 0;
    gen_slots(b, 1, &slot);
    slot_f(b, slot, AL_EFFECTSLOT_GAIN, 0.6f);
    const auto heard = [&] {
        ALfloat gain = -1.0f;
        real_get_listener_f(b, AL_GAIN, &gain);
        return gain;
    };
    const auto slot_heard = [&] {
        ALfloat gain = -1.0f;
        real_get_slot_f(b, slot, AL_EFFECTSLOT_GAIN, &gain);
        return gain;
    };
    say("ready");
    if (!wait_for([&] { return heard() == 0.0f && slot_heard() == 0.0f; }))
        return 3;
    ALfloat own = -1.0f;
    ALfloat own_slot = -1.0f;
    get_listener_f(b, AL_GAIN, &own);
    get_slot_f(b, slot, AL_EFFECTSLOT_GAIN, &own_slot);
    std::printf("muted %s\n", yes(close_to(own, 0.5f) && close_to(own_slot, 0.6f)));
    say("waiting");
    wait_for([&] { return close_to(heard(), 0.25f) && close_to(slot_heard(), 0.6f); });
    std::printf("heard %g\nslot %g\n", static_cast<double>(heard()), static_cast<double>(slot_heard()));
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(b);
    alcDestroyContext(a);
    alcCloseDevice(device);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "names") == 0)
        return names();
    if (std::strcmp(mode, "reverb") == 0)
        return reverb();
    if (std::strcmp(mode, "direct") == 0)
        return direct();
    return 2;
}
