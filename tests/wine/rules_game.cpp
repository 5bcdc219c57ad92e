// SPDX-License-Identifier: MIT
// A Windows game of the tests' own that puts each rule of the proxy to the
// test, linked to OpenAL32.dll (the proxy in front of the tests' original),
// sending the window's datagrams itself to 127.0.0.1:10787. With our level
// stored at 25 %, it prints one line a rule, "yes" where it held:
//   contexts kept    a new context made while the thread has a context of
//                    its own: the thread's and the process's current
//                    contexts are as they were after ours is applied to it
//   own 0 kept       its own gain 0 read back as 0 and heard as 0, and
//                    still 0 after a datagram (0.5) comes
//   own 0.5          its own gain 0.5 read back as 0.5, heard as 0.125
//                    (times ours, 0.25 by then)
//   listenerfv       its own gain 0.4 set through alListenerfv, heard as 0.1
//   freed            a context it destroyed gets nothing after (the
//                    original says "a call on a freed context" if it does)
//   last of two      datagrams back to back (0.1 ten times, then 0.9): the
//                    last is heard
//   direct           its own gain 0.5 through alListenerfDirect (found
//                    with alcGetProcAddress), on a context not current:
//                    heard as 0.45 (times ours, 0.9), read back as 0.5
//                    through alGetListenerfDirect
//   slots muted      at a datagram of 0, its effect slot (own gain 0.6)
//                    and a slot made while muted are silent in the
//                    original, the own gain still read back; at 0.5 they
//                    are back at 0.6 and 1
#include <AL/al.h>
#include <AL/alc.h>
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>
#include <AL/efx.h>
#include <winsock2.h>
#include <windows.h>

#include <cmath>
#include <cstdio>

namespace {

using GetListenerF = void(AL_APIENTRY*)(ALenum, ALfloat*);
using GetSlotF = void(AL_APIENTRY*)(ALuint, ALenum, ALfloat*);

// The gain the original holds for the current context, read past the proxy.
float heard()
{
    static const auto real = reinterpret_cast<GetListenerF>(reinterpret_cast<void*>(
        ::GetProcAddress(::LoadLibraryA("OpenAL32_original.dll"), "alGetListenerf")));
    ALfloat gain = -1.0f;
    real(AL_GAIN, &gain);
    return gain;
}

// The gain the original holds for an effect slot, read past the proxy.
float slot_heard(ALuint slot)
{
    static const auto real = reinterpret_cast<GetSlotF>(reinterpret_cast<void*>(
        ::GetProcAddress(::LoadLibraryA("OpenAL32_original.dll"), "alGetAuxiliaryEffectSlotf")));
    ALfloat gain = -1.0f;
    real(slot, AL_EFFECTSLOT_GAIN, &gain);
    return gain;
}

// Waits (20 s at most) until what the original holds for `slot` is `gain`.
bool slot_heard_becomes(ALuint slot, float gain)
{
    for (int i = 0; i < 4000 && std::fabs(slot_heard(slot) - gain) >= 1e-4f; ++i)
        ::Sleep(5);
    return std::fabs(slot_heard(slot) - gain) < 1e-4f;
}

bool close_to(float a, float b)
{
    return std::fabs(a - b) < 1e-4f;
}

// Waits (20 s at most) until what the original holds is `gain`.
bool heard_becomes(float gain)
{
    for (int i = 0; i < 4000 && !close_to(heard(), gain); ++i)
        ::Sleep(5);
    return close_to(heard(), gain);
}

SOCKET sender = INVALID_SOCKET;

void send(const char* payload)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(10787);
    to.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::sendto(sender, payload, 6, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void say(const char* rule, bool held)
{
    std::printf("%s %s\n", rule, held ? "yes" : "no");
    std::fflush(stdout);
}

ALfloat own()
{
    ALfloat gain = -1.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

}  // namespace

int main()
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 3;
    sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* game = device ? alcCreateContext(device, nullptr) : nullptr;
    ALCcontext* thread_own = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!game || !thread_own || !alcMakeContextCurrent(game))
        return 2;
    // The stored 25 % from the first context on; the proxy listens from here.
    if (!heard_becomes(0.25f))
        return 4;
    alcSetThreadContext(thread_own);
    ALCcontext* later = alcCreateContext(device, nullptr);
    const bool thread_kept = alcGetThreadContext() == thread_own;
    alcSetThreadContext(nullptr);
    say("contexts kept", later && thread_kept && alcGetCurrentContext() == game);

    // Until the proxy holds the port, datagrams go nowhere: sent again
    // until heard.
    alListenerf(AL_GAIN, 1.0f);
    for (int i = 0; i < 400 && !close_to(heard(), 0.5f); ++i) {
        send("0.5000");
        ::Sleep(50);
    }
    alListenerf(AL_GAIN, 0.0f);
    const bool silent = close_to(own(), 0.0f) && close_to(heard(), 0.0f);
    send("0.2500");
    // The later context, at its own 1, shows when the datagram is applied.
    alcMakeContextCurrent(later);
    const bool applied = heard_becomes(0.25f);
    alcMakeContextCurrent(game);
    say("own 0 kept", silent && applied && close_to(heard(), 0.0f) && close_to(own(), 0.0f));

    alListenerf(AL_GAIN, 0.5f);
    say("own 0.5", close_to(own(), 0.5f) && close_to(heard(), 0.125f));

    const ALfloat values[] = {0.4f};
    alListenerfv(AL_GAIN, values);
    say("listenerfv", close_to(own(), 0.4f) && close_to(heard(), 0.1f));

    alcMakeContextCurrent(later);
    alcDestroyContext(later);
    alcMakeContextCurrent(game);
    send("0.7500");
    say("freed", heard_becomes(0.3f));

    for (int i = 0; i < 10; ++i)
        send("0.1000");
    send("0.9000");
    say("last of two", heard_becomes(0.36f));

    using ListenerFDirect = void(AL_APIENTRY*)(ALCcontext*, ALenum, ALfloat);
    using GetListenerFDirect = void(AL_APIENTRY*)(ALCcontext*, ALenum, ALfloat*);
    const auto listener_f_direct = reinterpret_cast<ListenerFDirect>(
        alcGetProcAddress(nullptr, "alListenerfDirect"));
    const auto get_listener_f_direct = reinterpret_cast<GetListenerFDirect>(
        alcGetProcAddress(nullptr, "alGetListenerfDirect"));
    bool direct = listener_f_direct && get_listener_f_direct;
    if (direct) {
        alcMakeContextCurrent(nullptr);
        listener_f_direct(game, AL_GAIN, 0.5f);
        ALfloat direct_own = -1.0f;
        get_listener_f_direct(game, AL_GAIN, &direct_own);
        alcMakeContextCurrent(game);
        direct = close_to(direct_own, 0.5f) && close_to(heard(), 0.45f);
    }
    say("direct", direct);

    ALuint slots[2] = {};
    alGenAuxiliaryEffectSlots(1, &slots[0]);
    alAuxiliaryEffectSlotf(slots[0], AL_EFFECTSLOT_GAIN, 0.6f);
    send("0.0000");
    const bool silenced = heard_becomes(0.0f) && slot_heard_becomes(slots[0], 0.0f);
    alGenAuxiliaryEffectSlots(1, &slots[1]);
    const bool born_silent = close_to(slot_heard(slots[1]), 0.0f);
    ALfloat slot_own = -1.0f;
    alGetAuxiliaryEffectSlotf(slots[0], AL_EFFECTSLOT_GAIN, &slot_own);
    send("0.5000");
    const bool back = heard_becomes(0.25f) && slot_heard_becomes(slots[0], 0.6f) &&
                      slot_heard_becomes(slots[1], 1.0f);
    say("slots muted", silenced && born_silent && close_to(slot_own, 0.6f) && back);
    alDeleteAuxiliaryEffectSlots(2, slots);

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(thread_own);
    alcDestroyContext(game);
    alcCloseDevice(device);
    ::closesocket(sender);
    return 0;
}
