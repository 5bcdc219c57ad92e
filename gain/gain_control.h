// SPDX-License-Identifier: MIT
#pragma once

#include "gain/real_openal.h"
#include "gain/gain_thread.h"
#include "gain/lookup_answer.h"
#include "gain/switches.h"
#include "openal_front/context_gains.h"
#include "settings/stored_level_file.h"

#include <string>

// What the gain library gives the OpenAL front (openal_front/entry_points.h)
// that the proxy gives its own way: the OpenAL the program has now, the
// stored level of the user, its lines and its thread.
namespace tavro::gain {

inline front::ContextGains& control()
{
    return front::context_gains();
}

struct LinuxSide {
    static const front::OpenALFunctions& openal() { return gain::openal(); }
    static float stored() { return static_cast<float>(stored_level_of_user() / 100.0); }
    static bool debug() { return debug_on(); }
    static void say(const std::string& text) { debug_line(text); }
    static const char* who() { return "tavro-openal-gain"; }
    static void start_thread() { start_gain_thread(); }
    static void start_uncontrolled_thread() { gain::start_uncontrolled_thread(); }
    static void* own(const char* name) { return own_function(name); }
    static bool left_alone(const void* caller, const char* name)
    {
        return gain::left_alone(caller, name);
    }
};

}  // namespace tavro::gain
