// SPDX-License-Identifier: MIT
// The tests' own "original" OpenAL32.dll, for the proxy to stand in front
// of: contexts that hold a listener gain and nothing else, the current
// context of the process and of a thread (OpenAL Soft's thread-local
// contexts, unless built with TAVRO_TEST_NO_THREAD_CONTEXT, as an
// installer's router DLL is), one export the proxy doesn't wrap
// (alGetError) and one extension reached only through alGetProcAddress
// (alTestHalveListenerGain); effect slots that hold a gain; OpenAL Soft
// 1.24's direct-context functions for those, handed out by
// alcGetProcAddress and alcGetProcAddress2 alone. A context is made only
// on a device of this copy, and alcGetString names the folder of this copy:
// a game can tell which copy its calls reached. Every other name OpenAL
// Soft's DLL exports is a stub of the build's making (extension_stubs.cpp)
// that says it was called.
// Built for Linux too, as the tests' own libopenal.so.1. Each declaration
// of the headers is this DLL's own export.
#ifdef _WIN32
#define TAVRO_TEST_EXPORT __declspec(dllexport)
#else
#define TAVRO_TEST_EXPORT __attribute__((visibility("default")))
#endif
// The definitions below are the declarations' own; OpenAL 1.24's headers
// mark those noexcept in C++, which they needn't be.
#define AL_DISABLE_NOEXCEPT
#define AL_API TAVRO_TEST_EXPORT
#define ALC_API TAVRO_TEST_EXPORT
#include <AL/al.h>
#include <AL/alc.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/efx.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tests/support/named_functions.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The gains are atomic, as a real OpenAL's are behind its lock: the game's
// thread and the proxy's (or the gain library's) both reach them.
struct Context {
    std::atomic<float> gain{1.0f};
    std::atomic<bool> freed{false};  // destroyed by the game: any later use is noted
    std::map<ALuint, std::atomic<float>> slots;  // each effect slot's gain
    ALuint next_slot = 1;
};

// What marks a device as this copy's.
const int this_copy = 0;

struct Device {
    const int* copy = &this_copy;
};

// Shared by all threads, while thread_current belongs to one; neither owns its context.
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

EXPORT ALCcontext* ALC_APIENTRY alcCreateContext(ALCdevice* device, const ALCint*)
{
    if (!device || reinterpret_cast<Device*>(device)->copy != &this_copy)
        return nullptr;
    return reinterpret_cast<ALCcontext*>(new Context);
}

// The name of the folder this copy was loaded from, for any query.
EXPORT const ALCchar* ALC_APIENTRY alcGetString(ALCdevice*, ALCenum)
{
    static std::string folder;
#ifdef _WIN32
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&this_copy), &self);
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(self, path, MAX_PATH);
    std::string whole = path;
#else
    Dl_info where{};
    ::dladdr(&this_copy, &where);
    std::string whole = where.dli_fname ? where.dli_fname : "";
#endif
    whole = whole.substr(0, whole.find_last_of("\\/"));
    folder = whole.substr(whole.find_last_of("\\/") + 1);
    return folder.c_str();
}

EXPORT void ALC_APIENTRY alcDestroyContext(ALCcontext* context)
{
    Context* gone = reinterpret_cast<Context*>(context);
    if (process_current == gone)
        process_current = nullptr;
    if (thread_current == gone)
        thread_current = nullptr;
    gone->freed = true;
    // Kept where a leak check still finds it, and freed when this copy is
    // unloaded (a game that restarts its sound system unloads OpenAL).
    struct Kept {
        std::vector<Context*> all;
        ~Kept()
        {
            for (Context* context : all)
                delete context;
        }
    };
    static Kept kept;
    kept.all.push_back(gone);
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

// Other parameters, or a call with no current context, are ignored without an error; the gain is
// stored as given.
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

// Without a current context the output stays untouched, so a caller that starts from -1, as
// openal_game does, can tell that nothing was read.
EXPORT void AL_APIENTRY alGetListenerf(ALenum param, ALfloat* value)
{
    if (param == AL_GAIN && current() && value)
        *value = current()->gain;
}

EXPORT void AL_APIENTRY alGetListenerfv(ALenum param, ALfloat* values)
{
    alGetListenerf(param, values);
}

// Effect slots of the current context, each with its gain (1 at first).
EXPORT void AL_APIENTRY alGenAuxiliaryEffectSlots(ALsizei count, ALuint* slots)
{
    Context* context = current();
    for (ALsizei i = 0; context && slots && i < count; ++i) {
        slots[i] = context->next_slot++;
        context->slots[slots[i]] = 1.0f;
    }
}

EXPORT void AL_APIENTRY alDeleteAuxiliaryEffectSlots(ALsizei count, const ALuint* slots)
{
    Context* context = current();
    for (ALsizei i = 0; context && slots && i < count; ++i)
        context->slots.erase(slots[i]);
}

EXPORT ALboolean AL_APIENTRY alIsAuxiliaryEffectSlot(ALuint slot)
{
    Context* context = current();
    return context && context->slots.count(slot) ? AL_TRUE : AL_FALSE;
}

EXPORT void AL_APIENTRY alAuxiliaryEffectSlotf(ALuint slot, ALenum param, ALfloat value)
{
    Context* context = current();
    if (param == AL_EFFECTSLOT_GAIN && context && context->slots.count(slot))
        context->slots[slot] = value;
}

EXPORT void AL_APIENTRY alGetAuxiliaryEffectSlotf(ALuint slot, ALenum param, ALfloat* value)
{
    Context* context = current();
    if (param == AL_EFFECTSLOT_GAIN && context && value && context->slots.count(slot))
        *value = context->slots[slot];
}

namespace {

// The direct-context forms: the context given, whatever is current.
Context* given(ALCcontext* context)
{
    return noted(reinterpret_cast<Context*>(context));
}

void AL_APIENTRY listener_f_direct(ALCcontext* context, ALenum param, ALfloat value)
{
    if (param == AL_GAIN && given(context))
        given(context)->gain = value;
}

void AL_APIENTRY get_listener_f_direct(ALCcontext* context, ALenum param, ALfloat* value)
{
    if (param == AL_GAIN && given(context) && value)
        *value = given(context)->gain;
}

void AL_APIENTRY gen_slots_direct(ALCcontext* context, ALsizei count, ALuint* slots)
{
    Context* own = given(context);
    for (ALsizei i = 0; own && slots && i < count; ++i) {
        slots[i] = own->next_slot++;
        own->slots[slots[i]] = 1.0f;
    }
}

ALboolean AL_APIENTRY is_slot_direct(ALCcontext* context, ALuint slot)
{
    return given(context) && given(context)->slots.count(slot) ? AL_TRUE : AL_FALSE;
}

void AL_APIENTRY slot_f_direct(ALCcontext* context, ALuint slot, ALenum param, ALfloat value)
{
    if (param == AL_EFFECTSLOT_GAIN && given(context) && given(context)->slots.count(slot))
        given(context)->slots[slot] = value;
}

void AL_APIENTRY get_slot_f_direct(ALCcontext* context, ALuint slot, ALenum param, ALfloat* value)
{
    if (param == AL_EFFECTSLOT_GAIN && given(context) && value && given(context)->slots.count(slot))
        *value = given(context)->slots[slot];
}

void* direct_function(const char* name)
{
    const NamedFunction known[] = {
        {"alListenerfDirect", reinterpret_cast<void*>(&listener_f_direct)},
        {"alGetListenerfDirect", reinterpret_cast<void*>(&get_listener_f_direct)},
        {"alGenAuxiliaryEffectSlotsDirect", reinterpret_cast<void*>(&gen_slots_direct)},
        {"alIsAuxiliaryEffectSlotDirect", reinterpret_cast<void*>(&is_slot_direct)},
        {"alAuxiliaryEffectSlotfDirect", reinterpret_cast<void*>(&slot_f_direct)},
        {"alGetAuxiliaryEffectSlotfDirect", reinterpret_cast<void*>(&get_slot_f_direct)},
    };
    return function_named(known, name);
}

}  // namespace

namespace {

[[maybe_unused]] ALCboolean ALC_APIENTRY set_thread_context(ALCcontext* context)
{
    thread_current = noted(reinterpret_cast<Context*>(context));
    return ALC_TRUE;
}

// Null when the thread has no context of its own, where alcGetCurrentContext would fall back to
// the process's.
[[maybe_unused]] ALCcontext* ALC_APIENTRY get_thread_context()
{
    return reinterpret_cast<ALCcontext*>(thread_current);
}

}  // namespace

// Exported by name too (alext.h declares them, unseen here), as OpenAL
// Soft's DLL does; a router has none of its own to offer.
EXPORT TAVRO_TEST_EXPORT ALCboolean ALC_APIENTRY alcSetThreadContext(ALCcontext* context)
{
#ifdef TAVRO_TEST_NO_THREAD_CONTEXT
    (void)context;
    return ALC_FALSE;
#else
    return set_thread_context(context);
#endif
}

EXPORT TAVRO_TEST_EXPORT ALCcontext* ALC_APIENTRY alcGetThreadContext()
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
        current()->gain = current()->gain / 2;
}

}  // namespace

EXPORT void* AL_APIENTRY alGetProcAddress(const ALchar* name)
{
    const NamedFunction known[] = {
        {"alListenerf", reinterpret_cast<void*>(&alListenerf)},
        {"alListenerfv", reinterpret_cast<void*>(&alListenerfv)},
        {"alGetListenerf", reinterpret_cast<void*>(&alGetListenerf)},
        {"alGetListenerfv", reinterpret_cast<void*>(&alGetListenerfv)},
        {"alGetError", reinterpret_cast<void*>(&alGetError)},
        {"alGenAuxiliaryEffectSlots", reinterpret_cast<void*>(&alGenAuxiliaryEffectSlots)},
        {"alDeleteAuxiliaryEffectSlots", reinterpret_cast<void*>(&alDeleteAuxiliaryEffectSlots)},
        {"alIsAuxiliaryEffectSlot", reinterpret_cast<void*>(&alIsAuxiliaryEffectSlot)},
        {"alAuxiliaryEffectSlotf", reinterpret_cast<void*>(&alAuxiliaryEffectSlotf)},
        {"alGetAuxiliaryEffectSlotf", reinterpret_cast<void*>(&alGetAuxiliaryEffectSlotf)},
        {"alGetProcAddress", reinterpret_cast<void*>(&alGetProcAddress)},
        {"alTestHalveListenerGain", reinterpret_cast<void*>(&halve_listener_gain)},
    };
    return function_named(known, name);
}

namespace {
void* ALC_APIENTRY get_proc_address_2(ALCdevice* device, const ALCchar* name);
}  // namespace

EXPORT void* ALC_APIENTRY alcGetProcAddress(ALCdevice*, const ALCchar* name)
{
    const NamedFunction known[] = {
        {"alcCreateContext", reinterpret_cast<void*>(&alcCreateContext)},
        {"alcDestroyContext", reinterpret_cast<void*>(&alcDestroyContext)},
        {"alcMakeContextCurrent", reinterpret_cast<void*>(&alcMakeContextCurrent)},
        {"alcGetCurrentContext", reinterpret_cast<void*>(&alcGetCurrentContext)},
        {"alcOpenDevice", reinterpret_cast<void*>(&alcOpenDevice)},
        {"alcCloseDevice", reinterpret_cast<void*>(&alcCloseDevice)},
        {"alcGetProcAddress", reinterpret_cast<void*>(&alcGetProcAddress)},
        {"alcGetProcAddress2", reinterpret_cast<void*>(&get_proc_address_2)},
#ifndef TAVRO_TEST_NO_THREAD_CONTEXT
        {"alcSetThreadContext", reinterpret_cast<void*>(&set_thread_context)},
        {"alcGetThreadContext", reinterpret_cast<void*>(&get_thread_context)},
#endif
    };
    if (void* function = function_named(known, name))
        return function;
    if (void* direct = direct_function(name))
        return direct;
    return alGetProcAddress(name);
}

namespace {

void* ALC_APIENTRY get_proc_address_2(ALCdevice* device, const ALCchar* name)
{
    return alcGetProcAddress(device, name);
}

}  // namespace
