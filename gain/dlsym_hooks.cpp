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
// The entry points also hand the caller's return address to
// `tavro_own_lookup`: a lookup made by another wrapper of the same OpenAL
// function, looking for the next one, is left alone (lookup_answer.h).
//
// They carry the C library's own versions (GLIBC_2.34, and each one's first
// version on the machine), as the C library's do: a lookup of a versioned
// `dlsym`, as other preloaded libraries make to find the next one, finds
// ours.
#include "gain/lookup_answer.h"
#include "gain/real_dlsym.h"
#include "gain/real_openal.h"
#include "gain/switches.h"

#include <dlfcn.h>

// The library's own functions (openal_gain_library.cpp).
#define TAVRO_OWN_NAME_exported(name) name
#define TAVRO_OWN_NAME_extension(name) tavro_##name
#define TAVRO_DECLARE_OWN(kind, name, result, parameters, ...)                                      \
    extern "C" result TAVRO_OWN_NAME_##kind(name) parameters;
TAVRO_WRAPPED_FUNCTIONS(TAVRO_DECLARE_OWN)
#undef TAVRO_DECLARE_OWN

namespace tavro::gain {

void* own_function(const char* name)
{
    if (!name || name[0] != 'a' || name[1] != 'l')
        return nullptr;
    // A chain of comparisons, not a table: a table of function addresses
    // is set up at run time behind a guard, which a sanitizer wraps.
#define TAVRO_OWN_BY_NAME(kind, function, ...)                                                      \
    if (same_text(name, #function))                                                                \
        return reinterpret_cast<void*>(&TAVRO_OWN_NAME_##kind(function));
    TAVRO_WRAPPED_FUNCTIONS(TAVRO_OWN_BY_NAME)
#undef TAVRO_OWN_BY_NAME
    return nullptr;
}

}  // namespace tavro::gain

// Everything the entry points below reach is marked used: they are
// assembly, which link-time optimisation doesn't see into.
extern "C" {

// Read by the entry points below; set before `tavro_own_lookup` returns.
// Null only where no C library's dlsym was found: then every lookup finds
// nothing, and nothing crashes.
__attribute__((visibility("hidden"), used)) tavro::gain::Dlsym tavro_next_dlsym = nullptr;
__attribute__((visibility("hidden"), used)) tavro::gain::Dlvsym tavro_next_dlvsym = nullptr;

// What the entry point answers: ours, or `real` from a wrapper in front of
// ours, for one of the names we answer; 1 for "not found" (the
// lookup that showed it set dlerror); null for everything else, and then
// the entry point goes on to the next `dlsym` itself, as the caller.
__attribute__((visibility("hidden"), used)) void* tavro_own_lookup(void* handle, const char* name,
                                                                   const char* version,
                                                                   const void* caller)
{
    const tavro::gain::DlFunctions& next = tavro::gain::dl_functions();
    __atomic_store_n(&tavro_next_dlsym, next.next_dlsym, __ATOMIC_RELAXED);
    __atomic_store_n(&tavro_next_dlvsym, next.next_dlvsym, __ATOMIC_RELAXED);
    if (!tavro::gain::own_function(name) || !next.next_dlsym || !next.next_dlvsym ||
        !tavro::gain::dlsym_answers_on() || tavro::gain::left_alone(caller, name))
        return nullptr;
    // Made from here, RTLD_NEXT would mean "after this library": for a
    // caller that doesn't define the name, what comes after it is the
    // program's global order.
    void* const scope = handle == RTLD_NEXT ? RTLD_DEFAULT : handle;
    void* real = version ? next.next_dlvsym(scope, name, version) : next.next_dlsym(scope, name);
    if (!real)
        return nullptr;
    void* const answer = tavro::gain::answer_lookup(name, real);
    return answer ? answer : reinterpret_cast<void*>(1);
}

__attribute__((visibility("hidden"), used)) void* tavro_own_dlsym(void* handle, const char* name,
                                                                  const void* caller)
{
    return tavro_own_lookup(handle, name, nullptr, caller);
}

}  // extern "C"

#if defined(__x86_64__) || defined(__i386__)
// An entry point under the C library's two versions of the name: GLIBC_2.34
// (the default) and the machine's first one for it.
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

// An answer of 1 from `tavro_own_lookup` is "not found": null.
#if defined(__x86_64__)
asm(R"(
    tavro_entry dlsym, )" TAVRO_DLSYM_VERSION R"(
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    movq 24(%rsp), %rdx
    call tavro_own_dlsym
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    cmpq $1, %rax
    je 2f
    testq %rax, %rax
    jnz 1f
    movq tavro_next_dlsym(%rip), %rax
    testq %rax, %rax
    jz 1f
    jmp *%rax
2:  xorl %eax, %eax
1:  ret
    tavro_entry_end dlsym

    tavro_entry dlvsym, )" TAVRO_DLVSYM_VERSION R"(
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    movq 24(%rsp), %rcx
    call tavro_own_lookup
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    cmpq $1, %rax
    je 2f
    testq %rax, %rax
    jnz 1f
    movq tavro_next_dlvsym(%rip), %rax
    testq %rax, %rax
    jz 1f
    jmp *%rax
2:  xorl %eax, %eax
1:  ret
    tavro_entry_end dlvsym
)");
#elif defined(__i386__)
// The stack is 16-byte aligned at each call, as the i386 ABI wants.
asm(R"(
    tavro_entry dlsym, )" TAVRO_DLSYM_VERSION R"(
    pushl 0(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    call tavro_own_dlsym
    addl $12, %esp
    .cfi_adjust_cfa_offset -12
    cmpl $1, %eax
    je 2f
    testl %eax, %eax
    jnz 1f
    call 3f
3:  popl %ecx
    addl $_GLOBAL_OFFSET_TABLE_+(.-3b), %ecx
    movl tavro_next_dlsym@GOTOFF(%ecx), %eax
    testl %eax, %eax
    jz 1f
    jmp *%eax
2:  xorl %eax, %eax
1:  ret
    tavro_entry_end dlsym

    tavro_entry dlvsym, )" TAVRO_DLVSYM_VERSION R"(
    subl $12, %esp
    .cfi_adjust_cfa_offset 12
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 28(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 28(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 28(%esp)
    .cfi_adjust_cfa_offset 4
    call tavro_own_lookup
    addl $28, %esp
    .cfi_adjust_cfa_offset -28
    cmpl $1, %eax
    je 2f
    testl %eax, %eax
    jnz 1f
    call 3f
3:  popl %ecx
    addl $_GLOBAL_OFFSET_TABLE_+(.-3b), %ecx
    movl tavro_next_dlvsym@GOTOFF(%ecx), %eax
    testl %eax, %eax
    jz 1f
    jmp *%eax
2:  xorl %eax, %eax
1:  ret
    tavro_entry_end dlvsym
)");
#else
extern "C" __attribute__((visibility("default"))) void* dlsym(void* handle, const char* name)
{
    void* own = tavro_own_lookup(handle, name, nullptr, __builtin_return_address(0));
    if (own == reinterpret_cast<void*>(1))
        return nullptr;
    if (own)
        return own;
    return tavro_next_dlsym ? tavro_next_dlsym(handle, name) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void* dlvsym(void* handle, const char* name,
                                                               const char* version)
{
    void* own = tavro_own_lookup(handle, name, version, __builtin_return_address(0));
    if (own == reinterpret_cast<void*>(1))
        return nullptr;
    if (own)
        return own;
    return tavro_next_dlvsym ? tavro_next_dlvsym(handle, name, version) : nullptr;
}
#endif
