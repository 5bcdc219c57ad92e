// SPDX-License-Identifier: MIT
#include "gain/loaded_objects.h"

#include "gain/real_dlsym.h"

#include <link.h>

#include <cstddef>
#include <cstdint>

namespace tavro::gain {

namespace {

// Program headers give addresses relative to where the object was loaded, hence the added base.
// Null for an object without a dynamic section, which callers must check.
const ElfW(Dyn)* dynamic_section(const dl_phdr_info& object)
{
    for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
        if (object.dlpi_phdr[i].p_type == PT_DYNAMIC)
            return reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr +
                                                      object.dlpi_phdr[i].p_vaddr);
    }
    return nullptr;
}

bool holds(const dl_phdr_info& object, const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        const std::uintptr_t start = object.dlpi_addr + segment.p_vaddr;
        // Testing the start first keeps the unsigned subtraction from wrapping. The end is
        // exclusive: a segment at 0x1000 of size 0x200 holds 0x11ff but not 0x1200.
        if (segment.p_type == PT_LOAD && at >= start && at - start < segment.p_memsz)
            return true;
    }
    return false;
}

}  // namespace

LoaderCounts loader_counts()
{
    LoaderCounts counts;
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t size, void* out) {
            // The loader passes the size of the structure it filled in. Where that stops short of
            // the unload count, neither field is read and both counts stay zero.
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof object->dlpi_subs) {
                *static_cast<LoaderCounts*>(out) = {object->dlpi_adds, object->dlpi_subs};
            }
            return 1;  // the first object carries the counts
        },
        &counts);
    return counts;
}

void* first_definition(const char* name, const void* skip)
{
    struct Search {
        const char* name;
        const void* skip;
        void* found;
    } search{name, skip, nullptr};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto& wanted = *static_cast<Search*>(data);
            const ElfW(Dyn)* dynamic = dynamic_section(*object);
            // Passing over the object that holds skip lets a caller inside a wrapper find the
            // definition beyond its own.
            if (!dynamic || holds(*object, wanted.skip))
                return 0;
            wanted.found = defined_in(object->dlpi_addr, dynamic, wanted.name);
            // A nonzero return ends the walk, so the earliest object in load order wins; zero
            // moves on to the next.
            return wanted.found ? 1 : 0;
        },
        &search);
    return search.found;
}

bool defined_by_caller(const void* caller, const char* name, const void* own)
{
    struct Look {
        const void* caller;
        const char* name;
        const void* own;
        bool defines;
    } look{caller, name, own, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto& at = *static_cast<Look*>(data);
            // An address in no loaded object, such as code generated at run time, matches nothing
            // here, and the result stays false.
            if (!holds(*object, at.caller))
                return 0;
            const ElfW(Dyn)* dynamic = dynamic_section(*object);
            // The object holding own is ruled out first, so a lookup made from inside it never
            // counts as another wrapper's.
            at.defines = !holds(*object, at.own) && dynamic &&
                         defined_in(object->dlpi_addr, dynamic, at.name);
            // Stops whether or not the name was found, since no other object can hold the same
            // address.
            return 1;
        },
        &look);
    return look.defines;
}

}  // namespace tavro::gain
