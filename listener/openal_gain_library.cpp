// SPDX-License-Identifier: MIT
// libtavro-openal-gain.so: loaded into an unchanged OpenAL program with
// LD_PRELOAD (tavro-openal-run does that), it makes that program the OpenAL
// listener. It holds 127.0.0.1:10787 with the receiver library, reads gains
// on a thread of its own and applies each to the listener gain of every
// live context of the process, times the program's own listener gain,
// which the program alone sees and sets.
//
// The program is never to be harmed: no exception, signal or abort leaves
// this file; a taken port or a missing OpenAL extension leaves the library
// passive after one line on standard error; no lock of ours is held while
// the program's own call runs in OpenAL.
#include "link/listener_address.h"
#include "listener/gain_receiver.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The real functions: past this library in the global lookup order, or in
// OpenAL Soft as loaded privately by a plugin of the program (GStreamer
// loads its OpenAL plugin, and with it OpenAL, with RTLD_LOCAL).
template <typename Function>
Function real(const char* name)
{
    if (void* found = ::dlsym(RTLD_NEXT, name))
        return reinterpret_cast<Function>(found);
    static void* const loaded = ::dlopen("libopenal.so.1", RTLD_LAZY | RTLD_NOLOAD);
    return loaded ? reinterpret_cast<Function>(::dlsym(loaded, name)) : nullptr;
}

using CreateContext = ALCcontext* (*)(ALCdevice*, const ALCint*);
using DestroyContext = void (*)(ALCcontext*);
using ListenerF = void (*)(ALenum, ALfloat);
using ListenerFv = void (*)(ALenum, const ALfloat*);
using GetListenerF = void (*)(ALenum, ALfloat*);
using GetListenerFv = void (*)(ALenum, ALfloat*);
using GetCurrentContext = ALCcontext* (*)();
using GetProcAddress = void* (*)(ALCdevice*, const ALCchar*);
using SetThreadContext = ALCboolean (*)(ALCcontext*);
using GetThreadContext = ALCcontext* (*)();

struct RealOpenAL {
    CreateContext create_context = real<CreateContext>("alcCreateContext");
    DestroyContext destroy_context = real<DestroyContext>("alcDestroyContext");
    ListenerF listener_f = real<ListenerF>("alListenerf");
    ListenerFv listener_fv = real<ListenerFv>("alListenerfv");
    GetListenerF get_listener_f = real<GetListenerF>("alGetListenerf");
    GetListenerFv get_listener_fv = real<GetListenerFv>("alGetListenerfv");
    GetCurrentContext get_current_context = real<GetCurrentContext>("alcGetCurrentContext");
    GetProcAddress get_proc_address = real<GetProcAddress>("alcGetProcAddress");
    // OpenAL Soft's ALC_EXT_thread_local_context: our thread selects a
    // context for itself alone, leaving the program's current one alone.
    SetThreadContext set_thread_context = get_proc_address
        ? reinterpret_cast<SetThreadContext>(get_proc_address(nullptr, "alcSetThreadContext"))
        : nullptr;
    GetThreadContext get_thread_context = get_proc_address
        ? reinterpret_cast<GetThreadContext>(get_proc_address(nullptr, "alcGetThreadContext"))
        : nullptr;
};

const RealOpenAL& openal()
{
    static const RealOpenAL functions;
    return functions;
}

struct LiveContext {
    ALCcontext* context;
    float own_gain;  // the program's own AL_GAIN for it
    bool applied;    // ours is applied to it
};

// Everything below is guarded by `lock`. Our thread holds it while it
// applies a gain, so a context can't go while in use; the program's calls
// take it only to read or note a value, never across a call into OpenAL.
std::mutex lock;
std::vector<LiveContext> contexts;
float our_gain = 1.0f;
std::uint64_t gain_changes = 0;

std::atomic<bool> stopping{false};
std::thread gain_thread;
std::once_flag thread_started;

bool valid_gain(ALfloat value)
{
    return std::isfinite(value) && value >= 0.0f;
}

ALCcontext* context_of_this_thread()
{
    if (openal().get_thread_context) {
        if (ALCcontext* own = openal().get_thread_context())
            return own;
    }
    return openal().get_current_context ? openal().get_current_context() : nullptr;
}

LiveContext* find_live(ALCcontext* context)
{
    const auto found = std::find_if(contexts.begin(), contexts.end(),
                                    [&](const LiveContext& c) { return c.context == context; });
    return found == contexts.end() ? nullptr : &*found;
}

// With `lock` held, on our thread: the heard gain is the program's own
// times ours.
void apply_to_all()
{
    for (LiveContext& live : contexts) {
        if (!openal().set_thread_context(live.context))
            continue;
        openal().listener_f(AL_GAIN, live.own_gain * our_gain);
        openal().set_thread_context(nullptr);
        live.applied = true;
    }
}

void read_gains()
{
    // Signals are the program's: none is delivered to this thread.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    if (!openal().set_thread_context || !openal().listener_f) {
        std::fputs("tavro-openal-gain: this OpenAL has no thread-local contexts; "
                   "the program keeps its own level\n", stderr);
        return;
    }
    const tavro::UdpSocket socket =
        tavro::open_gain_receiver(tavro::HOST, tavro::PORT, std::chrono::seconds(1));
    if (socket == tavro::NO_SOCKET) {
        std::fprintf(stderr, "tavro-openal-gain: UDP %s:%u is taken (another listener?); "
                             "the program keeps its own level\n",
                     tavro::HOST, static_cast<unsigned>(tavro::PORT));
        return;
    }
    while (!stopping) {
        pollfd ready{socket, POLLIN, 0};
        ::poll(&ready, 1, 50);
        bool heard = false;
        double latest = 0.0;
        tavro::receive_gains(socket, [&](double gain) {
            heard = true;
            latest = gain;
        });
        const std::lock_guard<std::mutex> held(lock);
        if (heard) {
            our_gain = static_cast<float>(latest);
            ++gain_changes;
            apply_to_all();
        } else if (std::any_of(contexts.begin(), contexts.end(),
                               [](const LiveContext& c) { return !c.applied; })) {
            apply_to_all();  // a context made since: give it ours
        }
    }
    tavro::close_udp_socket(socket);
}

// At the program's exit, before OpenAL's own clean-up: our thread stops
// touching contexts, within one wait of 50 ms.
void stop_gain_thread()
{
    stopping = true;
    if (gain_thread.joinable())
        gain_thread.join();
}

void start_gain_thread()
{
    std::call_once(thread_started, [] {
        try {
            gain_thread = std::thread([] {
                try {
                    read_gains();
                } catch (...) {
                }
            });
            std::atexit(stop_gain_thread);
        } catch (...) {
            // No thread: the program plays at its own level.
        }
    });
}

// Sets the program's own gain `value` on its current context: notes it,
// and sets the product in OpenAL, again if a gain of ours came meanwhile.
void set_own_gain(ALfloat value, const std::function<void(ALfloat)>& set)
{
    ALCcontext* context = context_of_this_thread();
    for (;;) {
        ALfloat product = value;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> held(lock);
            if (LiveContext* live = find_live(context)) {
                live->own_gain = value;
                product = value * our_gain;
            }
            seen = gain_changes;
        }
        set(product);
        const std::lock_guard<std::mutex> held(lock);
        if (seen == gain_changes)
            return;
    }
}

// The program's own gain on its current context, where we know it.
void report_own_gain(ALfloat* value)
{
    if (!value)
        return;
    ALCcontext* context = context_of_this_thread();
    const std::lock_guard<std::mutex> held(lock);
    if (const LiveContext* live = find_live(context))
        *value = live->own_gain;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ALCcontext* alcCreateContext(ALCdevice* device,
                                                                    const ALCint* attributes)
{
    if (!openal().create_context)
        return nullptr;
    ALCcontext* context = openal().create_context(device, attributes);
    if (context) {
        try {
            const std::lock_guard<std::mutex> held(lock);
            contexts.push_back({context, 1.0f, false});
        } catch (...) {
            return context;  // untracked: it keeps its own level
        }
        start_gain_thread();
    }
    return context;
}

__attribute__((visibility("default"))) void alcDestroyContext(ALCcontext* context)
{
    {
        const std::lock_guard<std::mutex> held(lock);
        contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                      [&](const LiveContext& c) { return c.context == context; }),
                       contexts.end());
    }
    if (openal().destroy_context)
        openal().destroy_context(context);
}

__attribute__((visibility("default"))) void alListenerf(ALenum param, ALfloat value)
{
    if (!openal().listener_f)
        return;
    if (param != AL_GAIN || !valid_gain(value)) {
        openal().listener_f(param, value);
        return;
    }
    try {
        set_own_gain(value, [](ALfloat product) { openal().listener_f(AL_GAIN, product); });
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void alListenerfv(ALenum param, const ALfloat* values)
{
    if (!openal().listener_fv)
        return;
    if (param != AL_GAIN || !values || !valid_gain(values[0])) {
        openal().listener_fv(param, values);
        return;
    }
    try {
        set_own_gain(values[0], [](ALfloat product) { openal().listener_fv(AL_GAIN, &product); });
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void alGetListenerf(ALenum param, ALfloat* value)
{
    if (!openal().get_listener_f)
        return;
    openal().get_listener_f(param, value);
    if (param == AL_GAIN)
        report_own_gain(value);
}

__attribute__((visibility("default"))) void alGetListenerfv(ALenum param, ALfloat* values)
{
    if (!openal().get_listener_fv)
        return;
    openal().get_listener_fv(param, values);
    if (param == AL_GAIN)
        report_own_gain(values);
}

}  // extern "C"
