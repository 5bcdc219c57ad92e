// SPDX-License-Identifier: MIT
// A Windows game of the tests' own that looks up every function the proxy
// stands in for, each way a game can: in the proxy's export table, and
// through its alcGetProcAddress, alGetProcAddress and alcGetProcAddress2.
// Each must give the proxy's own function where the original beside it
// has the function, and nothing where it doesn't; a name only handed out
// is not in the export table. It prints a line for each way a name fails,
// then "names N", the names it looked up.
#include <AL/al.h>
#include <AL/alc.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The functions the proxy wraps, this test's own list: exported by name,
// or handed out only.
const struct {
    const char* name;
    bool exported;
} wrapped[] = {
    {"alcCreateContext", true},
    {"alcDestroyContext", true},
    {"alListenerf", true},
    {"alListenerfv", true},
    {"alGetListenerf", true},
    {"alGetListenerfv", true},
    {"alGenAuxiliaryEffectSlots", true},
    {"alDeleteAuxiliaryEffectSlots", true},
    {"alAuxiliaryEffectSlotf", true},
    {"alAuxiliaryEffectSlotfv", true},
    {"alGetAuxiliaryEffectSlotf", true},
    {"alGetAuxiliaryEffectSlotfv", true},
    {"alcGetProcAddress", true},
    {"alGetProcAddress", true},
    {"alcGetProcAddress2", false},
    {"alListenerfDirect", false},
    {"alListenerfvDirect", false},
    {"alGetListenerfDirect", false},
    {"alGetListenerfvDirect", false},
    {"alGenAuxiliaryEffectSlotsDirect", false},
    {"alDeleteAuxiliaryEffectSlotsDirect", false},
    {"alAuxiliaryEffectSlotfDirect", false},
    {"alAuxiliaryEffectSlotfvDirect", false},
    {"alGetAuxiliaryEffectSlotfDirect", false},
    {"alGetAuxiliaryEffectSlotfvDirect", false},
};

using AlcLookup = void*(ALC_APIENTRY*)(ALCdevice*, const ALCchar*);
using AlLookup = void*(AL_APIENTRY*)(const ALchar*);

HMODULE module_of(void* function)
{
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(function), &module);
    return module;
}

template <typename Function>
Function lookup(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

int failures = 0;

// `answer` is the proxy's where the original has the function, else null.
void judge(const char* name, const char* way, void* answer, const void* original_has, HMODULE proxy)
{
    const bool ours = answer && module_of(answer) == proxy;
    if (original_has ? ours : !answer)
        return;
    std::printf("%s through %s: %s\n", name, way,
                !answer ? "nothing" : (ours ? "ours, for a name the original lacks" : "not ours"));
    ++failures;
}

}  // namespace

int main()
{
    const HMODULE proxy = ::LoadLibraryA("OpenAL32.dll");
    const HMODULE original = ::LoadLibraryA("OpenAL32_original.dll");
    if (!proxy || !original)
        return 2;
    const auto alc = lookup<AlcLookup>(proxy, "alcGetProcAddress");
    const auto al = lookup<AlLookup>(proxy, "alGetProcAddress");
    const auto original_alc = lookup<AlcLookup>(original, "alcGetProcAddress");
    const auto original_al = lookup<AlLookup>(original, "alGetProcAddress");
    if (!alc || !al || !original_alc || !original_al)
        return 2;
    const auto alc2 = reinterpret_cast<AlcLookup>(alc(nullptr, "alcGetProcAddress2"));
    const auto original_alc2 = reinterpret_cast<AlcLookup>(original_alc(nullptr, "alcGetProcAddress2"));
    int names = 0;
    for (const auto& row : wrapped) {
        ++names;
        void* const exported = reinterpret_cast<void*>(::GetProcAddress(proxy, row.name));
        if (row.exported)
            judge(row.name, "the export table", exported, exported ? proxy : nullptr, proxy);
        else if (exported)
            judge(row.name, "the export table", exported, nullptr, proxy);
        judge(row.name, "alcGetProcAddress", alc(nullptr, row.name), original_alc(nullptr, row.name),
              proxy);
        judge(row.name, "alGetProcAddress", al(row.name), original_al(row.name), proxy);
        if (alc2 && original_alc2)
            judge(row.name, "alcGetProcAddress2", alc2(nullptr, row.name),
                  original_alc2(nullptr, row.name), proxy);
    }
    if (!alc2 || !original_alc2) {
        std::printf("no alcGetProcAddress2\n");
        ++failures;
    }
    std::printf("names %d\n", names);
    return failures == 0 ? 0 : 1;
}
