// SPDX-License-Identifier: MIT
#pragma once

// What a lookup of one of the OpenAL names the library answers (through
// dlsym, dlvsym, alcGetProcAddress or alGetProcAddress) gives.
namespace tavro::gain {

// Whether a lookup made from code at `caller` is left as it is: where the
// caller's own object defines the name, it is another OpenAL wrapper
// looking for the next one, and ours would lead back to it.
bool left_alone(const void* caller, const char* name);

// The answer to a dlsym lookup of `name` that found `real` (never null):
//   - ours, where `real` is the very function ours calls on to, so that the
//     program's calls reach it through us;
//   - ours, where `real` is ours and something past us defines the name
//     (OpenAL is loaded);
//   - null, where `real` is ours but nothing past us defines the name
//     (OpenAL isn't loaded yet, or only privately): what the lookup finds
//     without us. The lookup past us that shows it sets dlerror;
//   - `real` itself otherwise: another wrapper in front of ours (which
//     leads on to ours), or another copy of OpenAL than ours calls.
void* answer_lookup(const char* name, void* real);

}  // namespace tavro::gain
