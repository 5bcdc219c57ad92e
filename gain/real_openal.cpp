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

// Deduces the pointer type from the member it fills; a name found nowhere leaves null there.
template <typename Function>
void take(Function& function, const char* name)
{
    function = reinterpret_cast<Function>(find(name));
}

RealOpenAL find_all()
{
    RealOpenAL found;
    take(found.create_context, "alcCreateContext");
    take(found.destroy_context, "alcDestroyContext");
    take(found.listener_f, "alListenerf");
    take(found.listener_fv, "alListenerfv");
    take(found.get_listener_f, "alGetListenerf");
    take(found.get_listener_fv, "alGetListenerfv");
    take(found.get_current_context, "alcGetCurrentContext");
    take(found.alc_get_proc_address, "alcGetProcAddress");
    take(found.al_get_proc_address, "alGetProcAddress");
    // The thread-context pair belongs to an extension, so OpenAL itself is asked for it; both stay
    // null where it has none.
    if (found.alc_get_proc_address) {
        found.set_thread_context = reinterpret_cast<SetThreadContext>(
            found.alc_get_proc_address(nullptr, "alcSetThreadContext"));
        found.get_thread_context = reinterpret_cast<GetThreadContext>(
            found.alc_get_proc_address(nullptr, "alcGetThreadContext"));
    }
    return found;
}

// Leaves out the thread-context pair: with an OpenAL that lacks the extension, openal() would
// otherwise search again after each newly loaded object.
bool complete(const RealOpenAL& al)
{
    return al.create_context && al.destroy_context && al.listener_f && al.listener_fv &&
           al.get_listener_f && al.get_listener_fv && al.get_current_context &&
           al.alc_get_proc_address && al.al_get_proc_address;
}

// Compares the function pointers alone. A fresh result has no generation or earlier record yet, so
// comparing those would make each search look like a change.
bool same(const RealOpenAL& a, const RealOpenAL& b)
{
    return a.create_context == b.create_context && a.destroy_context == b.destroy_context &&
           a.listener_f == b.listener_f && a.listener_fv == b.listener_fv &&
           a.get_listener_f == b.get_listener_f && a.get_listener_fv == b.get_listener_fv &&
           a.get_current_context == b.get_current_context &&
           a.alc_get_proc_address == b.alc_get_proc_address &&
           a.al_get_proc_address == b.al_get_proc_address &&
           a.set_thread_context == b.set_thread_context &&
           a.get_thread_context == b.get_thread_context;
}

void say_found(const RealOpenAL& al)
{
    if (!debug_on() || !al.create_context)
        return;
    Dl_info where{};
    const bool known = ::dladdr(reinterpret_cast<void*>(al.create_context), &where) &&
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
// of it) makes meanwhile gets what is known so far.
thread_local bool finding_here = false;

}  // namespace

// Gives null both for a name outside the table and for a listed one whose pointer wasn't found.
void* RealOpenAL::function(const char* name) const
{
    const struct {
        const char* name;
        void* function;
    } known[] = {
        {"alcCreateContext", reinterpret_cast<void*>(create_context)},
        {"alcDestroyContext", reinterpret_cast<void*>(destroy_context)},
        {"alListenerf", reinterpret_cast<void*>(listener_f)},
        {"alListenerfv", reinterpret_cast<void*>(listener_fv)},
        {"alGetListenerf", reinterpret_cast<void*>(get_listener_f)},
        {"alGetListenerfv", reinterpret_cast<void*>(get_listener_fv)},
        {"alcGetProcAddress", reinterpret_cast<void*>(alc_get_proc_address)},
        {"alGetProcAddress", reinterpret_cast<void*>(al_get_proc_address)},
    };
    for (const auto& entry : known) {
        if (same_text(entry.name, name))
            return entry.function;
    }
    return nullptr;
}

const RealOpenAL& openal()
{
    // Read before the search: an object loaded or unloaded during it makes the counts differ next
    // time, and so isn't missed.
    const LoaderCounts now = loader_counts();
    const RealOpenAL* seen = current.load(std::memory_order_acquire);
    // An unload always forces a new search, as the pointers may dangle; a load does so only while
    // something is missing. With a complete record, loaded going from 12 to 15 changes nothing,
    // but unloaded going from 3 to 4 searches again.
    if (seen && now.unloaded == checked_unloaded.load(std::memory_order_acquire) &&
        (complete(*seen) || now.loaded == checked_loaded.load(std::memory_order_acquire)))
        return *seen;
    // This thread already holds the mutex, which isn't recursive: locking it again would deadlock.
    if (finding_here)
        return seen ? *seen : nothing_found;
    try {
        const std::lock_guard<std::mutex> held(finding);
        finding_here = true;
        // Clears the flag on an exception too; declared after the lock, it does so before the
        // mutex is released.
        struct Done {
            ~Done() { finding_here = false; }
        } done;
        // Read again under the lock: another thread may have published a record meanwhile, and the
        // generation must count on from that one.
        seen = current.load(std::memory_order_acquire);
        RealOpenAL found = find_all();
        // An unchanged result keeps its record and generation. The first search publishes
        // generation 1 even if it found nothing; a different result then becomes 2, with earlier
        // pointing to 1.
        if (!seen || !same(*seen, found)) {
            found.generation = seen ? seen->generation + 1 : 1;
            found.earlier = seen;
            seen = new RealOpenAL(found);
            current.store(seen, std::memory_order_release);
            say_found(found);
        }
        // Stored even when the result is unchanged, or the same old load or unload would cause a
        // search at each call.
        checked_loaded.store(now.loaded, std::memory_order_release);
        checked_unloaded.store(now.unloaded, std::memory_order_release);
        return *seen;
    } catch (...) {
        // Reached when a lock or an allocation fails, for example; the caller gets the last known
        // record, or one with all pointers null.
        return seen ? *seen : nothing_found;
    }
}

}  // namespace tavro::gain
