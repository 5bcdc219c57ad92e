// SPDX-License-Identifier: MIT
// A program of the tests' own, linked with next_a and then next_b, that
// says what three lookups found:
//   next X      foo as next_a's own dlsym(RTLD_NEXT, "foo") finds it
//   openal W    alcCreateContext by dlsym on a handle of libopenal.so.1:
//               "ours" from the gain library, "real" from OpenAL
//   hooked H    the name another dlsym-answering library answers, by
//               dlsym(RTLD_DEFAULT): "other", or "none"
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

extern "C" const char* foo_after_a();

int main()
{
    std::printf("next %s\n", foo_after_a());
    void* openal = ::dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    void* create = openal ? ::dlsym(openal, "alcCreateContext") : nullptr;
    Dl_info info{};
    const char* who = "none";
    if (create && ::dladdr(create, &info) && info.dli_fname)
        who = std::strstr(info.dli_fname, "tavro-openal-gain") ? "ours" : "real";
    std::printf("openal %s\n", who);
    const auto hooked = reinterpret_cast<const char* (*)()>(::dlsym(RTLD_DEFAULT, "tavro_test_hooked"));
    std::printf("hooked %s\n", hooked ? hooked() : "none");
    return 0;
}
