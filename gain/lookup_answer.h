// SPDX-License-Identifier: MIT
#pragma once

// What a lookup of one of the OpenAL names the library answers (through
// dlsym, dlvsym, alcGetProcAddress or alGetProcAddress) gives.
namespace tavro::gain {

// Whether a lookup made from code at `caller` is left as it is: where the
// caller's own object defines the name, it is another OpenAL wrapper
// looking for the next one, and ours would lead back to it.
bool left_alone(const void* caller, const char* name);

// The answer to a lookup of `name` that found `real` (never null):
//   - `real` itself, where it lies in an object loaded before ours (a
//     wrapper in front of ours, which leads on to ours);
//   - null, where `real` is our own function but nothing past us defines
//     the name (OpenAL isn't loaded, or only privately): what the lookup
//     finds without us. The lookup past us that shows it sets dlerror;
//   - ours otherwise: the program's calls reach OpenAL through us.
void* answer_lookup(const char* name, void* real);

}  // namespace tavro::gain
