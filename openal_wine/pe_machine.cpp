// SPDX-License-Identifier: MIT
#include "openal_wine/pe_machine.h"

#include <unistd.h>

#include <cstdint>

namespace tavro::openal_wine {
namespace {

// Goes from the last byte to the first, so the bytes 64 86 (hex) give 0x8664 whatever the host's
// byte order. A count above 4 would lose the high bytes.
std::uint32_t little_endian(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// Uses pread throughout, so the descriptor's own file position stays where the caller had it.
Machine pe_machine(int fd)
{
    unsigned char dos[64] = {};
    if (::pread(fd, dos, sizeof dos, 0) != static_cast<ssize_t>(sizeof dos) || dos[0] != 'M' ||
        dos[1] != 'Z')
        return Machine::not_pe;
    // e_lfanew: where the PE signature and the file header begin.
    unsigned char header[6] = {};
    // The offset comes from the file and may be anything: one past the end gives a short read, and
    // so not_pe.
    if (::pread(fd, header, sizeof header, static_cast<off_t>(little_endian(dos + 0x3C, 4))) !=
            static_cast<ssize_t>(sizeof header) ||
        header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
        return Machine::not_pe;
    switch (little_endian(header + 4, 2)) {
    case 0x8664: return Machine::x86_64;
    case 0x014C: return Machine::i686;
    default: return Machine::other;
    }
}

const char* machine_name(Machine machine)
{
    switch (machine) {
    case Machine::x86_64: return "64-bit";
    case Machine::i686: return "32-bit";
    case Machine::other: return "for another machine";
    case Machine::not_pe: return "not a Windows DLL";
    }
    // Reached only by a value outside the enum.
    return "";
}

}  // namespace tavro::openal_wine
