// SPDX-License-Identifier: MIT
// glibc gives a library that defines `dlsym` no public way to reach the C
// library's own (`_dl_sym` and `__libc_dlsym` are gone or private since
// glibc 2.34), so it is found the way the dynamic loader would find it: in
// the loaded C library's dynamic symbol table, by its GNU or SysV hash.
#include "gain/real_dlsym.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <initializer_list>

namespace tavro::gain {

namespace {

struct SymbolTable {
    ElfW(Addr) base = 0;
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const std::uint32_t* gnu_hash = nullptr;
    const std::uint32_t* sysv_hash = nullptr;
    const ElfW(Half)* versions = nullptr;
};

// glibc relocates these entries of a loaded object's dynamic section in
// place on most machines, and not on a few: take either.
template <typename Pointer>
Pointer address_in(ElfW(Addr) base, ElfW(Addr) value)
{
    return reinterpret_cast<Pointer>(value < base ? value + base : value);
}

SymbolTable table_of(ElfW(Addr) base, const ElfW(Dyn)* dynamic)
{
    SymbolTable table;
    table.base = base;
    for (const ElfW(Dyn)* entry = dynamic; entry && entry->d_tag != DT_NULL; ++entry) {
        const ElfW(Addr) value = entry->d_un.d_ptr;
        switch (entry->d_tag) {
        case DT_SYMTAB: table.symbols = address_in<const ElfW(Sym)*>(base, value); break;
        case DT_STRTAB: table.names = address_in<const char*>(base, value); break;
        case DT_GNU_HASH: table.gnu_hash = address_in<const std::uint32_t*>(base, value); break;
        case DT_HASH: table.sysv_hash = address_in<const std::uint32_t*>(base, value); break;
        case DT_VERSYM: table.versions = address_in<const ElfW(Half)*>(base, value); break;
        default: break;
        }
    }
    return table;
}

// A defined function of that name in its default version.
void* match(const SymbolTable& table, std::uint32_t index, const char* name)
{
    const ElfW(Sym)& symbol = table.symbols[index];
    if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
        !same_text(table.names + symbol.st_name, name))
        return nullptr;
    if (table.versions && (table.versions[index] & 0x8000))
        return nullptr;  // a hidden, older version
    return reinterpret_cast<void*>(table.base + symbol.st_value);
}

void* lookup_gnu(const SymbolTable& table, const char* name)
{
    std::uint32_t hash = 5381;
    for (const char* c = name; *c; ++c)
        hash = hash * 33 + static_cast<unsigned char>(*c);
    const std::uint32_t buckets = table.gnu_hash[0];
    const std::uint32_t first = table.gnu_hash[1];
    const std::uint32_t bloom_words = table.gnu_hash[2];
    const auto* bucket = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const ElfW(Addr)*>(table.gnu_hash + 4) + bloom_words);
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t index = bucket[hash % buckets];
    if (index < first)
        return nullptr;
    for (;; ++index) {
        const std::uint32_t entry = chain[index - first];
        if ((entry | 1) == (hash | 1)) {
            if (void* found = match(table, index, name))
                return found;
        }
        if (entry & 1)
            return nullptr;
    }
}

void* lookup_sysv(const SymbolTable& table, const char* name)
{
    std::uint32_t hash = 0;
    for (const char* c = name; *c; ++c) {
        hash = (hash << 4) + static_cast<unsigned char>(*c);
        hash ^= (hash >> 24) & 0xf0;
    }
    hash &= 0x0fffffff;
    const std::uint32_t buckets = table.sysv_hash[0];
    const std::uint32_t* chain = table.sysv_hash + 2 + buckets;
    for (std::uint32_t index = table.sysv_hash[2 + hash % buckets]; index != STN_UNDEF;
         index = chain[index]) {
        if (void* found = match(table, index, name))
            return found;
    }
    return nullptr;
}

bool named(const link_map& object, const char* soname)
{
    const char* path = object.l_name;
    if (!path)
        return false;
    const char* file = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '/')
            file = c + 1;
    }
    return same_text(file, soname);
}

// The C library's own: in libc.so.6 since glibc 2.34, in libdl.so.2 before.
template <typename Function>
Function c_library_function(const char* name)
{
    for (const char* soname : {"libc.so.6", "libdl.so.2"}) {
        if (void* found = loaded_function(soname, name))
            return reinterpret_cast<Function>(found);
    }
    return nullptr;
}

DlFunctions find()
{
    DlFunctions found;
    const auto own_dlsym = c_library_function<Dlsym>("dlsym");
    const auto own_dlvsym = c_library_function<Dlvsym>("dlvsym");
    if (!own_dlsym)
        return found;
    // Called from here, RTLD_NEXT means "after this library".
    found.next_dlsym = reinterpret_cast<Dlsym>(own_dlsym(RTLD_NEXT, "dlsym"));
    found.next_dlvsym = reinterpret_cast<Dlvsym>(own_dlsym(RTLD_NEXT, "dlvsym"));
    if (!found.next_dlsym)
        found.next_dlsym = own_dlsym;
    if (!found.next_dlvsym)
        found.next_dlvsym = own_dlvsym;
    return found;
}

}  // namespace

void* defined_in(ElfW(Addr) base, const ElfW(Dyn)* dynamic, const char* name)
{
    const SymbolTable table = table_of(base, dynamic);
    if (!table.symbols || !table.names)
        return nullptr;
    if (table.gnu_hash)
        return lookup_gnu(table, name);
    return table.sysv_hash ? lookup_sysv(table, name) : nullptr;
}

void* loaded_function(const char* soname, const char* name)
{
    for (const link_map* object = _r_debug.r_map; object; object = object->l_next) {
        if (named(*object, soname)) {
            if (void* found = defined_in(object->l_addr, object->l_ld, name))
                return found;
        }
    }
    return nullptr;
}

// Neither a function-local static nor std::atomic: a sanitizer's runtime
// wraps the guard of the one and may hand the other's out-of-line helpers
// its checks, and this runs before that runtime is set up. The compiler's
// own atomic operations are instructions.
const DlFunctions& dl_functions()
{
    static DlFunctions found;
    static int state = 0;  // 0 none, 1 being set, 2 set
    if (__atomic_load_n(&state, __ATOMIC_ACQUIRE) == 2)
        return found;
    const DlFunctions mine = find();
    int none = 0;
    if (__atomic_compare_exchange_n(&state, &none, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        found = mine;
        __atomic_store_n(&state, 2, __ATOMIC_RELEASE);
    }
    while (__atomic_load_n(&state, __ATOMIC_ACQUIRE) != 2) {
    }
    return found;
}

void* real_dlsym(void* handle, const char* name)
{
    const Dlsym next = dl_functions().next_dlsym;
    return next ? next(handle, name) : nullptr;
}

}  // namespace tavro::gain
