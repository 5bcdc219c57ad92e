// SPDX-License-Identifier: MIT
// Every name of OpenAL Soft's DLL that the proxy doesn't wrap
// (forwarded_names.inc, made by the build) is exported as a jump through
// its slot in `tavro_forward_slots`. Each slot starts at the resolver,
// which loads the original beside the proxy (original_openal.h) at the
// first call of any of them, fills every slot with the original's function
// of its name, and goes on to it with the caller's arguments and return
// address untouched: the game's call reaches the original as if it had
// called it. A name the original lacks answers as an unsupported call
// does, with 0 (0.0 for alGetFloat and alGetDouble), and never crashes;
// GetProcAddress on the proxy can't say NULL for it, since the export
// table is fixed when the proxy is built, before any original is known.
// OpenAL's functions are cdecl on both word sizes: the caller cleans the
// stack, so one jump serves every signature.
#include "proxy/original_openal.h"

#include <cstring>

#define TAVRO_TEXT(text) #text
#define TAVRO_LABEL_TEXT(prefix) TAVRO_TEXT(prefix)
#define TAVRO_LABEL(name) TAVRO_LABEL_TEXT(__USER_LABEL_PREFIX__) #name

namespace {

#define TAVRO_FORWARDED(index, name) #name,
const char* const forwarded_names[] = {
#include "forwarded_names.inc"
};
#undef TAVRO_FORWARDED
constexpr unsigned FORWARDED_COUNT = sizeof forwarded_names / sizeof forwarded_names[0];

}  // namespace

extern "C" {
extern void* tavro_forward_slots[FORWARDED_COUNT];
void tavro_forward_missing();
void tavro_forward_missing_real();
}

// The slots, each at the resolver until the first call fills them, and the
// exports that jump through them: one statement each, so that nothing
// comes between their lines.
#if defined(__x86_64__)
#define TAVRO_SLOT " .quad "
#define TAVRO_JUMP(index) "8*" #index "(%rip)"
#elif defined(__i386__)
#define TAVRO_SLOT " .long "
#define TAVRO_JUMP(index) "4*" #index
#else
#error "the proxy's forwarding is written for x86-64 and i386"
#endif

#define TAVRO_FORWARDED(index, name) TAVRO_SLOT TAVRO_LABEL(tavro_forward_resolve) "\n"
asm(".data\n"
    ".balign 16\n"
    ".globl " TAVRO_LABEL(tavro_forward_slots) "\n" TAVRO_LABEL(tavro_forward_slots) ":\n"
#include "forwarded_names.inc"
);
#undef TAVRO_FORWARDED

#define TAVRO_FORWARDED(index, name)                                                               \
    ".globl " TAVRO_LABEL(tavro_forward_##name) "\n" TAVRO_LABEL(tavro_forward_##name) ":\n"       \
    " movl $" #index ", %eax\n"                                                                    \
    " jmp *" TAVRO_LABEL(tavro_forward_slots) "+" TAVRO_JUMP(index) "\n"
asm(".text\n"
#include "forwarded_names.inc"
);
#undef TAVRO_FORWARDED

// The resolver: the slot's index in %eax, the caller's arguments in place.
#if defined(__x86_64__)
// The four argument registers of each kind are kept across the call; a
// further argument is on the caller's stack, which is left as it was.
asm(".text\n"
    ".balign 16\n" TAVRO_LABEL(tavro_forward_resolve) ":\n"
    " pushq %rcx\n pushq %rdx\n pushq %r8\n pushq %r9\n"
    " subq $104, %rsp\n"
    " movups %xmm0, 32(%rsp)\n movups %xmm1, 48(%rsp)\n"
    " movups %xmm2, 64(%rsp)\n movups %xmm3, 80(%rsp)\n"
    " movl %eax, %ecx\n"
    " call " TAVRO_LABEL(tavro_forward_target) "\n"
    " movups 32(%rsp), %xmm0\n movups 48(%rsp), %xmm1\n"
    " movups 64(%rsp), %xmm2\n movups 80(%rsp), %xmm3\n"
    " addq $104, %rsp\n"
    " popq %r9\n popq %r8\n popq %rdx\n popq %rcx\n"
    " jmp *%rax\n"
    ".globl " TAVRO_LABEL(tavro_forward_missing) "\n" TAVRO_LABEL(tavro_forward_missing) ":\n"
    ".globl " TAVRO_LABEL(tavro_forward_missing_real) "\n" TAVRO_LABEL(tavro_forward_missing_real) ":\n"
    " xorl %eax, %eax\n xorps %xmm0, %xmm0\n ret\n");
#else
// cdecl: every argument is on the stack, %eax, %ecx and %edx are free.
asm(".text\n"
    ".balign 16\n" TAVRO_LABEL(tavro_forward_resolve) ":\n"
    " pushl %eax\n"
    " call " TAVRO_LABEL(tavro_forward_target) "\n"
    " addl $4, %esp\n"
    " jmp *%eax\n"
    ".globl " TAVRO_LABEL(tavro_forward_missing) "\n" TAVRO_LABEL(tavro_forward_missing) ":\n"
    " xorl %eax, %eax\n xorl %edx, %edx\n ret\n"
    ".globl " TAVRO_LABEL(tavro_forward_missing_real) "\n" TAVRO_LABEL(tavro_forward_missing_real) ":\n"
    " fldz\n ret\n");
#endif

namespace {

void* missing(const char* name)
{
    const bool real = std::strcmp(name, "alGetFloat") == 0 || std::strcmp(name, "alGetDouble") == 0;
    return reinterpret_cast<void*>(real ? &tavro_forward_missing_real : &tavro_forward_missing);
}

bool fill_slots()
{
    try {
        tavro::proxy::original();
    } catch (...) {
    }
    for (unsigned index = 0; index < FORWARDED_COUNT; ++index) {
        void* found = tavro::proxy::original_function(forwarded_names[index]);
        __atomic_store_n(&tavro_forward_slots[index], found ? found : missing(forwarded_names[index]),
                         __ATOMIC_RELEASE);
    }
    return true;
}

}  // namespace

// Where the resolver goes on to: every slot filled once, by whichever
// thread comes first (the others wait for it).
extern "C" __attribute__((used)) void* tavro_forward_target(unsigned index)
{
    static const bool filled = fill_slots();
    (void)filled;
    return __atomic_load_n(&tavro_forward_slots[index], __ATOMIC_ACQUIRE);
}
