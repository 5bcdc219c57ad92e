// SPDX-License-Identifier: MIT
// libtavro-openal-gain.so: loaded into an unchanged OpenAL program with
// LD_PRELOAD (tavro-openal-run does that), it makes that program follow
// Tavro Volume's level. Each context the program makes starts at that
// level before alcCreateContext returns: the first at the level stored in
// the settings file, later ones at the last level heard. A thread of its
// own (gain_thread.h) then holds 127.0.0.1:10787 and applies each gain that
// arrives, to the listener gain of every live context, times the
// program's own listener gain, which the program alone sees and sets.
//
// The program is never to be harmed: no exception, signal or abort leaves
// the library; where it can't act, one line on standard error says so, at
// the first context it can't control, and the program keeps its own level;
// no lock of ours is held while the program's own call runs in OpenAL.
// Each entry point looks up the OpenAL in use at each call: the program
// may unload it and load it again at another address.
#include "gain/gain_control.h"
#include "gain/gain_thread.h"
#include "gain/lookup_answer.h"
#include "gain/real_openal.h"
#include "gain/switches.h"
#include "settings/stored_level_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace tavro::gain {
namespace {

void say_once_uncontrollable()
{
    static std::once_flag said;
    std::call_once(said, [] {
        std::fputs("tavro-openal-gain: this OpenAL has no thread-local contexts; "
                   "the program keeps its own level\n", stderr);
    });
}

// What the gain library does at a new context that the proxy does its
// own way: the stored level of the user, its lines, its thread.
struct LinuxSide {
    static float stored() { return static_cast<float>(stored_level_of_user() / 100.0); }
    static void uncontrollable() { say_once_uncontrollable(); }
    static bool debug() { return debug_on(); }
    static void say(const std::string& text) { debug_line(text); }
    static void start_thread() { start_gain_thread(); }
};

// Where the program looks up one of our names through OpenAL itself:
// ours, where OpenAL has the function, unless another wrapper of that
// function asks for the next one.
void* answer_through_openal(const char* name, void* real, const void* caller)
{
    if (!real || left_alone(caller, name))
        return real;
    void* own = own_function(name);
    return own ? own : real;
}

// At load, where TAVRO_GAIN_DEBUG=1: what it is loaded into.
__attribute__((constructor)) void say_loaded()
{
    if (!debug_on())
        return;
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    debug_line("loaded into " + (program.empty() ? std::string("a program") : program) +
               " (process " + std::to_string(::getpid()) + ")");
    if (!dlsym_answers_on())
        debug_line("dlsym lookups left alone (TAVRO_GAIN_DLSYM=0)");
}

}  // namespace
}  // namespace tavro::gain

using tavro::gain::openal;
using tavro::gain::RealOpenAL;

extern "C" {

// Each context the program makes starts at our level before it sees it.
__attribute__((visibility("default"))) ALCcontext* alcCreateContext(ALCdevice* device,
                                                                    const ALCint* attributes)
{
    return tavro::create_context(tavro::gain::control(), openal(), tavro::gain::LinuxSide{}, device,
                                 attributes);
}

__attribute__((visibility("default"))) void alcDestroyContext(ALCcontext* context)
{
    tavro::destroy_context(tavro::gain::control(), openal(), context);
}

__attribute__((visibility("default"))) void alListenerf(ALenum param, ALfloat value)
{
    tavro::listener_f(tavro::gain::control(), openal(), param, value);
}

__attribute__((visibility("default"))) void alListenerfv(ALenum param, const ALfloat* values)
{
    tavro::listener_fv(tavro::gain::control(), openal(), param, values);
}

__attribute__((visibility("default"))) void alGetListenerf(ALenum param, ALfloat* value)
{
    const RealOpenAL& al = openal();
    tavro::get_listener(tavro::gain::control(), al, al.get_listener_f, param, value);
}

__attribute__((visibility("default"))) void alGetListenerfv(ALenum param, ALfloat* values)
{
    const RealOpenAL& al = openal();
    tavro::get_listener(tavro::gain::control(), al, al.get_listener_fv, param, values);
}

// The functions above, also to a program that asks OpenAL for them.
__attribute__((visibility("default"))) void* alcGetProcAddress(ALCdevice* device,
                                                               const ALCchar* name)
{
    const RealOpenAL& al = openal();
    if (!al.alc_get_proc_address)
        return nullptr;
    return tavro::gain::answer_through_openal(name, al.alc_get_proc_address(device, name),
                                              __builtin_return_address(0));
}

__attribute__((visibility("default"))) void* alGetProcAddress(const ALchar* name)
{
    const RealOpenAL& al = openal();
    if (!al.al_get_proc_address)
        return nullptr;
    return tavro::gain::answer_through_openal(name, al.al_get_proc_address(name),
                                              __builtin_return_address(0));
}

}  // extern "C"
