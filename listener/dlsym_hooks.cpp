// SPDX-License-Identifier: MIT
// `dlsym` and `dlvsym` as the program sees them: a program that reaches
// OpenAL through dlopen and dlsym (game engines, a scripting language's
// foreign function interface) gets the gain library's OpenAL functions,
// as a program linked with OpenAL does. Every other lookup goes on to the
// next `dlsym` unchanged, after one comparison.
//
// The lookup that goes on must still see the program as its caller: glibc
// resolves RTLD_NEXT and RTLD_DEFAULT relative to the object that called
// `dlsym`, by its return address. So on x86 the entry points are a few
// instructions that ask `own_lookup` first and then jump, not call, to the
// next `dlsym` with the caller's return address in place. Elsewhere a plain
// function stands in, with the compiler's tail call where it makes one.
//
// They carry the C library's own versions (GLIBC_2.34, and the first one
// of the machine), as the C library's do: a lookup of a versioned `dlsym`,
// as other preloaded libraries make to find the next one, finds ours.
#include "listener/real_dlsym.h"
#include "listener/real_openal.h"

#include <dlfcn.h>


extern "C" {
ALCcontext* alcCreateContext(ALCdevice*, const ALCint*);
void alcDestroyContext(ALCcontext*);
void alListenerf(ALenum, ALfloat);
void alListenerfv(ALenum, const ALfloat*);
void alGetListenerf(ALenum, ALfloat*);
void alGetListenerfv(ALenum, ALfloat*);
void* alcGetProcAddress(ALCdevice*, const ALCchar*);
void* alGetProcAddress(const ALchar*);
}

namespace tavro::gain {

// The library's own function for an OpenAL name it answers, else null.
void* own_function(const char* name)
{
    if (!name || name[0] != 'a' || name[1] != 'l')
        return nullptr;
    // A chain of comparisons, not a table: a table of function addresses
    // is set up at run time behind a guard, which a sanitizer wraps.
    if (same_text(name, "alcCreateContext"))
        return reinterpret_cast<void*>(&alcCreateContext);
    if (same_text(name, "alcDestroyContext"))
        return reinterpret_cast<void*>(&alcDestroyContext);
    if (same_text(name, "alListenerf"))
        return reinterpret_cast<void*>(&alListenerf);
    if (same_text(name, "alListenerfv"))
        return reinterpret_cast<void*>(&alListenerfv);
    if (same_text(name, "alGetListenerf"))
        return reinterpret_cast<void*>(&alGetListenerf);
    if (same_text(name, "alGetListenerfv"))
        return reinterpret_cast<void*>(&alGetListenerfv);
    if (same_text(name, "alcGetProcAddress"))
        return reinterpret_cast<void*>(&alcGetProcAddress);
    if (same_text(name, "alGetProcAddress"))
        return reinterpret_cast<void*>(&alGetProcAddress);
    return nullptr;
}

}  // namespace tavro::gain

extern "C" {

// Read by the entry points below; set before `tavro_own_lookup` returns.
// Null only where no C library's dlsym was found: then every lookup finds
// nothing, and nothing crashes.
__attribute__((visibility("hidden"))) tavro::gain::Dlsym tavro_next_dlsym = nullptr;
__attribute__((visibility("hidden"))) tavro::gain::Dlvsym tavro_next_dlvsym = nullptr;

// Ours for one of the names we answer, where the lookup finds the real
// one; null for everything else, and then the entry point goes on to the
// next `dlsym` itself.
__attribute__((visibility("hidden"))) void* tavro_own_lookup(void* handle, const char* name,
                                                             const char* version)
{
    const tavro::gain::DlFunctions& next = tavro::gain::dl_functions();
    __atomic_store_n(&tavro_next_dlsym, next.next_dlsym, __ATOMIC_RELAXED);
    __atomic_store_n(&tavro_next_dlvsym, next.next_dlvsym, __ATOMIC_RELAXED);
    void* own = tavro::gain::own_function(name);
    if (!own || !next.next_dlsym)
        return nullptr;
    void* real = version ? next.next_dlvsym(handle, name, version) : next.next_dlsym(handle, name);
    if (!real)
        return nullptr;
    if (handle != RTLD_NEXT && handle != RTLD_DEFAULT)
        tavro::gain::note_openal_handle(handle);
    return own;
}

__attribute__((visibility("hidden"))) void* tavro_own_dlsym(void* handle, const char* name)
{
    return tavro_own_lookup(handle, name, nullptr);
}

}  // extern "C"

#if defined(__x86_64__) || defined(__i386__)
// An entry point under the C library's two versions of the name: GLIBC_2.34
// (the default) and the machine's first.
asm(R"(
    .macro tavro_entry name, first
    .text
    .globl tavro_\name
    .type tavro_\name, @function
    .symver tavro_\name, \name@@GLIBC_2.34
    .globl tavro_\name\()_old
    .type tavro_\name\()_old, @function
    .symver tavro_\name\()_old, \name@\first
tavro_\name:
tavro_\name\()_old:
    .cfi_startproc
    .endm

    .macro tavro_entry_end name
    .cfi_endproc
    .size tavro_\name, .-tavro_\name
    .size tavro_\name\()_old, .-tavro_\name\()_old
    .endm
)");
#endif

#if defined(__x86_64__)
asm(R"(
    tavro_entry dlsym, GLIBC_2.2.5
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    call tavro_own_dlsym
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    testq %rax, %rax
    jnz 1f
    movq tavro_next_dlsym(%rip), %rax
    testq %rax, %rax
    jz 1f
    jmp *%rax
1:  ret
    tavro_entry_end dlsym

    tavro_entry dlvsym, GLIBC_2.2.5
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    call tavro_own_lookup
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    testq %rax, %rax
    jnz 1f
    movq tavro_next_dlvsym(%rip), %rax
    testq %rax, %rax
    jz 1f
    jmp *%rax
1:  ret
    tavro_entry_end dlvsym
)");
#elif defined(__i386__)
asm(R"(
    tavro_entry dlsym, GLIBC_2.0
    subl $4, %esp
    .cfi_adjust_cfa_offset 4
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    call tavro_own_dlsym
    addl $12, %esp
    .cfi_adjust_cfa_offset -12
    testl %eax, %eax
    jnz 1f
    call 2f
2:  popl %ecx
    addl $_GLOBAL_OFFSET_TABLE_+(.-2b), %ecx
    movl tavro_next_dlsym@GOTOFF(%ecx), %eax
    testl %eax, %eax
    jz 1f
    jmp *%eax
1:  ret
    tavro_entry_end dlsym

    tavro_entry dlvsym, GLIBC_2.0
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    call tavro_own_lookup
    addl $12, %esp
    .cfi_adjust_cfa_offset -12
    testl %eax, %eax
    jnz 1f
    call 2f
2:  popl %ecx
    addl $_GLOBAL_OFFSET_TABLE_+(.-2b), %ecx
    movl tavro_next_dlvsym@GOTOFF(%ecx), %eax
    testl %eax, %eax
    jz 1f
    jmp *%eax
1:  ret
    tavro_entry_end dlvsym
)");
#else
extern "C" __attribute__((visibility("default"))) void* dlsym(void* handle, const char* name)
{
    if (void* own = tavro_own_lookup(handle, name, nullptr))
        return own;
    return tavro_next_dlsym ? tavro_next_dlsym(handle, name) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void* dlvsym(void* handle, const char* name,
                                                               const char* version)
{
    if (void* own = tavro_own_lookup(handle, name, version))
        return own;
    return tavro_next_dlvsym ? tavro_next_dlvsym(handle, name, version) : nullptr;
}
#endif
