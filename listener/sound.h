// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The sound the listener plays in a loop: a generated tone, or the samples
// of a PCM WAV file.
namespace tavro {

struct Sound {
    std::vector<std::int16_t> samples;  // interleaved when stereo
    int channels = 1;
    int rate = 44100;
};

// One second of a sine tone at `frequency` Hz and `amplitude` (0 to 1).
Sound tone(double frequency, double amplitude, int rate);

// The samples of a RIFF/WAVE file's bytes: integer PCM (plain or in the
// extensible format), 8 or 16 bits, mono or stereo. Nothing for any other
// content.
std::optional<Sound> parse_wav(std::string_view bytes);

}  // namespace tavro
