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
#include "gain/switches.h"
#include "openal_front/entry_points.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tavro::gain {
namespace {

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

// Each wrapped function, under OpenAL's own name where OpenAL exports it
// (so that the loader binds the program's calls to it) and as tavro_<name>
// where OpenAL only hands it out (then only our answers hand it out).
#define TAVRO_FRONT_SIDE tavro::gain::LinuxSide
#define TAVRO_FRONT_ATTRIBUTES_exported __attribute__((visibility("default")))
#define TAVRO_FRONT_ATTRIBUTES_extension
#define TAVRO_FRONT_NAME_exported(name) name
#define TAVRO_FRONT_NAME_extension(name) tavro_##name
TAVRO_WRAPPED_FUNCTIONS(TAVRO_FRONT_DEFINE)
