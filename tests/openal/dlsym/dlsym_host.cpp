// SPDX-License-Identifier: MIT
// A program of the tests' own that reaches OpenAL only through dlopen and
// dlsym, never linked with it.
//
// dlsym_host SAME_NAME: linked with next_a and then next_b, it says what
// its lookups found:
//   early D N   alcCreateContext by dlsym(RTLD_DEFAULT) and (RTLD_NEXT)
//               before OpenAL is loaded: "found" or "none"
//   next X      foo as next_a's own dlsym(RTLD_NEXT, "foo") finds it
//   openal W    alcCreateContext by dlsym on a handle of libopenal.so.1,
//               opened privately (RTLD_LOCAL): "ours" from the gain
//               library, "real" from OpenAL
//   default D   alcCreateContext by dlsym(RTLD_DEFAULT) after that: OpenAL
//               opened privately is not in the global order
//   libm M      alcCreateContext by dlsym on a handle of libm, which has none
//   samename S  alcCreateContext by dlsym on a handle of SAME_NAME, a library
//               that defines a function of that name itself, opened
//               privately: "theirs" for its own, "ours" or "real"
//   context C   whether the functions found make a context: "yes" or "no"
//   hooked H    the name another dlsym-answering library answers, by
//               dlsym(RTLD_DEFAULT): "other", or "none"
//
// dlsym_host reload: as an engine that restarts its sound system, loads
// OpenAL (RTLD_GLOBAL), sets its own gain 0.5 on a context and waits for a
// gain ("heard G", read past the gain library); closes it all, unloads
// OpenAL, keeps the address it was at taken and loads it again ("moved
// yes" where it landed elsewhere, "unloaded no" and status 3 where it
// stayed loaded); the same again: "start G" at once, then "heard G".
#include "gain/real_dlsym.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" const char* foo_after_a();

namespace {

const char* found(void* function)
{
    return function ? "found" : "none";
}

using GetListenerF = void (*)(ALenum, ALfloat*);

// OpenAL reached as an engine that restarts its sound system does: loaded
// with dlopen, each function looked up with dlsym, all of it unloaded and
// loaded again.
struct LoadedOpenAL {
    void* handle = nullptr;
    decltype(&alcOpenDevice) open_device = nullptr;
    decltype(&alcCloseDevice) close_device = nullptr;
    decltype(&alcCreateContext) create_context = nullptr;
    decltype(&alcDestroyContext) destroy_context = nullptr;
    decltype(&alcMakeContextCurrent) make_current = nullptr;
    decltype(&alListenerf) listener_f = nullptr;

    bool load()
    {
        handle = ::dlopen("libopenal.so.1", RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            return false;
        take(open_device, "alcOpenDevice");
        take(close_device, "alcCloseDevice");
        take(create_context, "alcCreateContext");
        take(destroy_context, "alcDestroyContext");
        take(make_current, "alcMakeContextCurrent");
        take(listener_f, "alListenerf");
        return open_device && close_device && create_context && destroy_context &&
               make_current && listener_f;
    }
    template <typename Function>
    void take(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(::dlsym(handle, name));
    }
    // OpenAL's own alGetListenerf, from its symbol table, at its address now.
    float applied() const
    {
        const auto real = reinterpret_cast<GetListenerF>(
            tavro::gain::loaded_function("libopenal.so.1", "alGetListenerf"));
        ALfloat gain = -1.0f;
        if (real)
            real(AL_GAIN, &gain);
        return gain;
    }
    // Makes a context, sets the program's own gain 0.5, prints "<label> G"
    // for the gain applied once it is no longer `unlike` (20 s at most),
    // and closes it all again.
    bool play(const char* label, float unlike)
    {
        ALCdevice* device = open_device(nullptr);
        ALCcontext* context = device ? create_context(device, nullptr) : nullptr;
        if (!context || !make_current(context))
            return false;
        listener_f(AL_GAIN, 0.5f);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && applied() == unlike)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::printf("%s %g\n", label, static_cast<double>(applied()));
        std::fflush(stdout);
        make_current(nullptr);
        destroy_context(context);
        close_device(device);
        return true;
    }
};

// "ours" for the gain library's function, "theirs" for the same-name
// library's, "real" for another's, "none" for none.
const char* who_defines(void* function)
{
    Dl_info info{};
    if (!function || !::dladdr(function, &info) || !info.dli_fname)
        return "none";
    if (std::strstr(info.dli_fname, "tavro-openal-gain"))
        return "ours";
    return std::strstr(info.dli_fname, "same_name") ? "theirs" : "real";
}

void* base_of(void* function)
{
    Dl_info info{};
    return function && ::dladdr(function, &info) ? info.dli_fbase : nullptr;
}

int reload()
{
    LoadedOpenAL first;
    if (!first.load())
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    if (!first.play("heard", 0.5f))
        return 2;
    void* const old_base = base_of(reinterpret_cast<void*>(first.open_device));
    ::dlclose(first.handle);
    if (::dlopen("libopenal.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        std::printf("unloaded no\n");
        return 3;
    }
    // The old address stays taken, so that the new load lands elsewhere.
    ::mmap(old_base, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    LoadedOpenAL second;
    if (!second.load())
        return 2;
    std::printf("moved %s\n",
                base_of(reinterpret_cast<void*>(second.open_device)) != old_base ? "yes" : "no");
    if (!second.play("start", -1.0f) || !second.play("heard", 0.25f))
        return 2;
    return 0;
}


}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "reload") == 0)
        return reload();
    std::printf("early %s %s\n", found(::dlsym(RTLD_DEFAULT, "alcCreateContext")),
                found(::dlsym(RTLD_NEXT, "alcCreateContext")));
    std::printf("next %s\n", foo_after_a());
    void* openal = ::dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    void* create = openal ? ::dlsym(openal, "alcCreateContext") : nullptr;
    std::printf("openal %s\n", who_defines(create));
    std::printf("default %s\n", found(::dlsym(RTLD_DEFAULT, "alcCreateContext")));
    void* libm = ::dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    std::printf("libm %s\n", found(libm ? ::dlsym(libm, "alcCreateContext") : nullptr));
    void* same_name = argc > 1 ? ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : nullptr;
    std::printf("samename %s\n", same_name ? who_defines(::dlsym(same_name, "alcCreateContext"))
                                            : "unloaded");
    const auto open_device =
        reinterpret_cast<decltype(&alcOpenDevice)>(openal ? ::dlsym(openal, "alcOpenDevice") : nullptr);
    ALCdevice* device = open_device ? open_device(nullptr) : nullptr;
    ALCcontext* context =
        device && create ? reinterpret_cast<decltype(&alcCreateContext)>(create)(device, nullptr)
                         : nullptr;
    std::printf("context %s\n", context ? "yes" : "no");
    if (context) {
        reinterpret_cast<decltype(&alcDestroyContext)>(::dlsym(openal, "alcDestroyContext"))(context);
        reinterpret_cast<decltype(&alcCloseDevice)>(::dlsym(openal, "alcCloseDevice"))(device);
    }
    const auto hooked = reinterpret_cast<const char* (*)()>(::dlsym(RTLD_DEFAULT, "tavro_test_hooked"));
    std::printf("hooked %s\n", hooked ? hooked() : "none");
    return 0;
}
