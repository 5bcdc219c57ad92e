// SPDX-License-Identifier: MIT
#include "listener/sound.h"

#include <cmath>
#include <cstring>

namespace tavro {
namespace {

// Makes the looped sound as 16-bit samples, either computed from a sine or read out of a WAV file
// held in memory. The parser steps from chunk to chunk, remembers the format it meets and returns
// at the first data chunk, so the format has to come earlier in the file. Its numbers go through
// one byte-wise reader that checks no bounds: the callers make sure first that the bytes are
// there.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

}  // namespace

Sound tone(double frequency, double amplitude, int rate)
{
    Sound sound;
    sound.rate = rate;
    // As many samples as the rate make one second, so a whole-number frequency ends on a full
    // cycle and loops without a click.
    sound.samples.resize(static_cast<std::size_t>(rate));
    const double pi = std::acos(-1.0);
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        sound.samples[i] = static_cast<std::int16_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * pi * frequency * t)));
    }
    return sound;
}

std::optional<Sound> parse_wav(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    int channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = little_endian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        // The subtraction can't wrap, since the loop condition keeps body within bytes.size().
        if (size > bytes.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            // Integer PCM: format 1, or the extensible format (0xFFFE) whose
            // sub-format is 1, as OpenAL Soft's wave writer puts it.
            const std::uint32_t format = size < 16 ? 0 : little_endian(bytes, body, 2);
            const bool extensible_pcm =
                format == 0xFFFE && size >= 40 && little_endian(bytes, body + 24, 2) == 1;
            if (format != 1 && !extensible_pcm)
                return std::nullopt;
            channels = static_cast<int>(little_endian(bytes, body + 2, 2));
            rate = little_endian(bytes, body + 4, 4);
            bits = static_cast<int>(little_endian(bytes, body + 14, 2));
        } else if (id == "data") {
            // Zeros left here mean that no format chunk came before the data.
            if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 ||
                rate > 384000)
                return std::nullopt;
            Sound sound;
            sound.channels = channels;
            sound.rate = static_cast<int>(rate);
            const std::size_t width = static_cast<std::size_t>(bits / 8);
            const std::size_t frame = width * static_cast<std::size_t>(channels);
            // Whole frames only: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames, so 4 samples,
            // and the last 2 bytes are dropped.
            const std::size_t count = size / frame * static_cast<std::size_t>(channels);
            if (count == 0)
                return std::nullopt;
            sound.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                // Both widths end on the 16-bit scale: 8-bit values 0, 128 and 255 become -32768,
                // 0 and 32512.
                if (bits == 16)
                    sound.samples[i] = static_cast<std::int16_t>(little_endian(bytes, body + 2 * i, 2));
                else  // 8-bit PCM is unsigned around 128
                    sound.samples[i] = static_cast<std::int16_t>(
                        (static_cast<int>(static_cast<unsigned char>(bytes[body + i])) - 128) * 256);
            }
            return sound;
        }
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

}  // namespace tavro
