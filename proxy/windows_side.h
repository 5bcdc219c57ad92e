// SPDX-License-Identifier: MIT
#pragma once

#include "openal_front/context_gains.h"
#include "proxy/debug_lines.h"
#include "proxy/original_openal.h"
#include "proxy/proxy_thread.h"
#include "settings/stored_level_file.h"

#include <string>

// What the proxy gives the OpenAL front (openal_front/entry_points.h) that
// the Linux library gives its own way: the original beside it, the
// settings file as Wine shows it, its lines and its thread.
namespace tavro::proxy {

// The proxy's own function for a wrapped name (openal32_proxy.cpp).
void* own_function(const char* name);

struct WindowsSide {
    static const front::OpenALFunctions& openal() { return original(); }
    static float stored()
    {
        const std::string file = settings_file_seen_from_windows();
        return static_cast<float>((file.empty() ? 100.0 : stored_level_in_file(file)) / 100.0);
    }
    static bool debug() { return debug_on(); }
    static void say(const std::string& text) { debug_line(text); }
    static const char* who() { return "tavro-openal32"; }
    static void start_thread() { start_proxy_thread(); }
    static void start_uncontrolled_thread() { start_uncontrolled_proxy_thread(); }
    static void* own(const char* name) { return own_function(name); }
    // No other wrapper looks up the next one through this DLL.
    static bool left_alone(const void*, const char*) { return false; }
};

}  // namespace tavro::proxy
