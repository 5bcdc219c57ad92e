// SPDX-License-Identifier: MIT
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

// Every OpenAL function that the gain library and the proxy stand in for,
// once each: from this list come each side's own functions, its table of
// the real ones, and its answers to a program that looks a name up. A row:
//
//   X(kind, name, result, (parameters), arguments...)
//
// `exported`: OpenAL exports it by name, and so does each side (the Linux
// library as that name, the proxy's export table as its own tavro_<name>).
// `extension`: handed out only by alcGetProcAddress and alGetProcAddress
// (OpenAL Soft 1.24's direct-context functions and alcGetProcAddress2,
// which take the context as their first argument): each side answers it
// there, where OpenAL has it, and exports nothing.
// The proxy's build reads the exported names from the rows' first lines
// (each "X(exported, " and its name).
#define TAVRO_WRAPPED_FUNCTIONS(X)                                                                \
    X(exported, alcCreateContext, ALCcontext*, (ALCdevice * device, const ALCint* attributes),     \
      device, attributes)                                                                         \
    X(exported, alcDestroyContext, void, (ALCcontext * context), context)                          \
    X(exported, alListenerf, void, (ALenum param, ALfloat value), param, value)                    \
    X(exported, alListenerfv, void, (ALenum param, const ALfloat* values), param, values)          \
    X(exported, alGetListenerf, void, (ALenum param, ALfloat* value), param, value)                \
    X(exported, alGetListenerfv, void, (ALenum param, ALfloat* values), param, values)             \
    X(exported, alGenAuxiliaryEffectSlots, void, (ALsizei count, ALuint* slots), count, slots)     \
    X(exported, alDeleteAuxiliaryEffectSlots, void, (ALsizei count, const ALuint* slots), count,   \
      slots)                                                                                      \
    X(exported, alAuxiliaryEffectSlotf, void, (ALuint slot, ALenum param, ALfloat value), slot,    \
      param, value)                                                                               \
    X(exported, alAuxiliaryEffectSlotfv, void, (ALuint slot, ALenum param, const ALfloat* values), \
      slot, param, values)                                                                        \
    X(exported, alGetAuxiliaryEffectSlotf, void, (ALuint slot, ALenum param, ALfloat* value),      \
      slot, param, value)                                                                         \
    X(exported, alGetAuxiliaryEffectSlotfv, void, (ALuint slot, ALenum param, ALfloat* values),    \
      slot, param, values)                                                                        \
    X(exported, alcGetProcAddress, void*, (ALCdevice * device, const ALCchar* name), device, name) \
    X(exported, alGetProcAddress, void*, (const ALchar* name), name)                               \
    X(extension, alcGetProcAddress2, void*, (ALCdevice * device, const ALCchar* name), device,     \
      name)                                                                                       \
    X(extension, alListenerfDirect, void, (ALCcontext * context, ALenum param, ALfloat value),     \
      context, param, value)                                                                      \
    X(extension, alListenerfvDirect, void,                                                         \
      (ALCcontext * context, ALenum param, const ALfloat* values), context, param, values)         \
    X(extension, alGetListenerfDirect, void, (ALCcontext * context, ALenum param, ALfloat* value), \
      context, param, value)                                                                      \
    X(extension, alGetListenerfvDirect, void,                                                      \
      (ALCcontext * context, ALenum param, ALfloat* values), context, param, values)               \
    X(extension, alGenAuxiliaryEffectSlotsDirect, void,                                            \
      (ALCcontext * context, ALsizei count, ALuint* slots), context, count, slots)                 \
    X(extension, alDeleteAuxiliaryEffectSlotsDirect, void,                                         \
      (ALCcontext * context, ALsizei count, const ALuint* slots), context, count, slots)           \
    X(extension, alAuxiliaryEffectSlotfDirect, void,                                               \
      (ALCcontext * context, ALuint slot, ALenum param, ALfloat value), context, slot, param,      \
      value)                                                                                      \
    X(extension, alAuxiliaryEffectSlotfvDirect, void,                                              \
      (ALCcontext * context, ALuint slot, ALenum param, const ALfloat* values), context, slot,     \
      param, values)                                                                              \
    X(extension, alGetAuxiliaryEffectSlotfDirect, void,                                            \
      (ALCcontext * context, ALuint slot, ALenum param, ALfloat* value), context, slot, param,     \
      value)                                                                                      \
    X(extension, alGetAuxiliaryEffectSlotfvDirect, void,                                           \
      (ALCcontext * context, ALuint slot, ALenum param, ALfloat* values), context, slot, param,    \
      values)

// The functions the rules call on that no program's call is stood in for:
// found as the wrapped ones are, `exported` by name, `extension` through
// alcGetProcAddress.
#define TAVRO_HELPER_FUNCTIONS(X)                                                                  \
    X(exported, alcGetCurrentContext, ALCcontext*, ())                                             \
    X(exported, alIsAuxiliaryEffectSlot, ALboolean, (ALuint slot))                                 \
    X(extension, alcSetThreadContext, ALCboolean, (ALCcontext * context))                          \
    X(extension, alcGetThreadContext, ALCcontext*, ())                                             \
    X(extension, alIsAuxiliaryEffectSlotDirect, ALboolean, (ALCcontext * context, ALuint slot))
