// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

// What the gain library and the proxy say of the level, in the same words.
namespace tavro::front {

// The debug line for a gain taken and applied to `count` contexts.
std::string applied_line(float gain, std::size_t count);

// Once per process, on standard error, whatever the debug switch: the
// program's OpenAL can't be controlled. `who` starts the line.
void say_uncontrollable(const char* who);

}  // namespace tavro::front
