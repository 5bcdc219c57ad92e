// SPDX-License-Identifier: MIT
#pragma once

// What a Windows DLL is built for, from its PE header: the proxy to put in
// its place must be built for the same machine.
namespace tavro::openal_wine {

enum class Machine {
    x86_64,
    i686,
    other,    // a PE file for another machine (ARM64, say)
    not_pe,   // unreadable, or no PE header
};

// From the open file `fd`: its DOS header and the PE file header it points
// to, nothing more.
Machine pe_machine(int fd);

// "64-bit", "32-bit", or what the header says otherwise.
const char* machine_name(Machine machine);

}  // namespace tavro::openal_wine
