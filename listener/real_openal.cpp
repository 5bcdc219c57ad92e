// SPDX-License-Identifier: MIT
#include "listener/real_openal.h"

#include "listener/real_dlsym.h"

#include <dlfcn.h>

#include <atomic>

namespace tavro::gain {

namespace {

std::atomic<void*> program_handle{nullptr};

// Past this library in the global lookup order; else in OpenAL Soft as
// loaded privately by a plugin (GStreamer loads its OpenAL plugin, and with
// it OpenAL, with RTLD_LOCAL); else where the program looked it up itself.
void* find(const char* name)
{
    if (void* found = real_dlsym(RTLD_NEXT, name))
        return found;
    static void* const loaded = ::dlopen("libopenal.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (loaded) {
        if (void* found = real_dlsym(loaded, name))
            return found;
    }
    void* handle = program_handle.load();
    return handle ? real_dlsym(handle, name) : nullptr;
}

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
    if (found.alc_get_proc_address) {
        found.set_thread_context = reinterpret_cast<SetThreadContext>(
            found.alc_get_proc_address(nullptr, "alcSetThreadContext"));
        found.get_thread_context = reinterpret_cast<GetThreadContext>(
            found.alc_get_proc_address(nullptr, "alcGetThreadContext"));
    }
    return found;
}

}  // namespace

const RealOpenAL& openal()
{
    static const RealOpenAL functions = find_all();
    return functions;
}

void note_openal_handle(void* handle)
{
    void* none = nullptr;
    program_handle.compare_exchange_strong(none, handle);
}

}  // namespace tavro::gain
