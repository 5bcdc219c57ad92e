// SPDX-License-Identifier: MIT
#include "gain/real_openal.h"

#include "gain/loaded_objects.h"
#include "gain/real_dlsym.h"
#include "gain/switches.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

namespace tavro::gain {

namespace {

// Past this library in the global lookup order; else in the first object
// that defines it, loaded privately (GStreamer loads its OpenAL plugin,
// and with it OpenAL, with RTLD_LOCAL; so do scripting languages).
void* find(const char* name)
{
    // real_dlsym makes the call from this library, so RTLD_NEXT counts from here and skips our own
    // function of that name.
    if (void* found = real_dlsym(RTLD_NEXT, name))
        return found;
    return first_definition(name, own_function(name));
}

RealOpenAL find_all()
{
    RealOpenAL found;
    static_cast<front::OpenALFunctions&>(found) = front::find_openal([](const char* name) { return find(name); });
    return found;
}

// What every OpenAL has: until all of it is found, each new object the
// loader loads may be the OpenAL.
bool complete(const RealOpenAL& al)
{
    return al.alcCreateContext && al.alcDestroyContext && al.alListenerf && al.alListenerfv &&
           al.alGetListenerf && al.alGetListenerfv && al.alcGetCurrentContext &&
           al.alcGetProcAddress && al.alGetProcAddress;
}

void say_found(const RealOpenAL& al)
{
    if (!debug_on() || !al.alcCreateContext)
        return;
    Dl_info where{};
    const bool known = ::dladdr(reinterpret_cast<void*>(al.alcCreateContext), &where) &&
                       where.dli_fname;
    debug_line(std::string("OpenAL found in ") + (known ? where.dli_fname : "an unnamed object"));
}

const RealOpenAL nothing_found{};
// Null until the first search ends. A published record is never changed or freed, so readers need
// no lock.
std::atomic<const RealOpenAL*> current{nullptr};
// The loader's counts when `current` was last checked.
std::atomic<unsigned long long> checked_loaded{0};
std::atomic<unsigned long long> checked_unloaded{0};
std::mutex finding;
// Set while this thread finds: a lookup that OpenAL (or a wrapper in front
// of it) makes meanwhile gets what was known before.
thread_local bool finding_here = false;

}  // namespace

const RealOpenAL& openal()
{
    const LoaderCounts now = loader_counts();
    const RealOpenAL* seen = current.load(std::memory_order_acquire);
    if (seen && now.unloaded == checked_unloaded.load(std::memory_order_acquire) &&
        (complete(*seen) || now.loaded == checked_loaded.load(std::memory_order_acquire)))
        return *seen;
    // A lookup that the OpenAL makes while we find it gets what was known
    // before, unless an OpenAL was unloaded since: then those pointers may
    // lead into code that is gone, and it gets none.
    if (finding_here)
        return seen && now.unloaded == checked_unloaded.load(std::memory_order_acquire)
                   ? *seen
                   : nothing_found;
    try {
        const std::lock_guard<std::mutex> held(finding);
        finding_here = true;
        struct Done {
            ~Done() { finding_here = false; }
        } done;
        seen = current.load(std::memory_order_acquire);
        RealOpenAL found = find_all();
        if (!seen || !(static_cast<const front::OpenALFunctions&>(*seen) == found)) {
            found.generation = seen ? seen->generation + 1 : 1;
            found.earlier = seen;
            seen = new RealOpenAL(found);
            current.store(seen, std::memory_order_release);
            say_found(found);
        }
        checked_loaded.store(now.loaded, std::memory_order_release);
        checked_unloaded.store(now.unloaded, std::memory_order_release);
        return *seen;
    } catch (...) {
        return seen ? *seen : nothing_found;
    }
}

}  // namespace tavro::gain
