// SPDX-License-Identifier: MIT
#include "listener/sound.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Checks tone() and parse_wav() on sounds made in memory, so no sample files are needed. put()
// appends the low bytes of a value, lowest first, as WAVE stores its numbers: 1000 in two bytes
// becomes E8 03. wav() builds a plain file from such fields, while the extensible-format test
// writes its longer header itself. The table at the end holds files that must give no sound.
void put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A RIFF/WAVE file's bytes, with an extra chunk of odd size before "data".
std::string wav(int format, int channels, int rate, int bits, const std::string& data)
{
    std::string body = "WAVE";
    body += "fmt ";
    put(body, 16, 4);
    put(body, static_cast<std::uint32_t>(format), 2);
    put(body, static_cast<std::uint32_t>(channels), 2);
    put(body, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 44100 and 2 for 16-bit mono at 22050.
    put(body, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
    put(body, static_cast<std::uint32_t>(channels * bits / 8), 2);
    put(body, static_cast<std::uint32_t>(bits), 2);
    body += "LIST";
    // The size leaves out the padding byte, so a reader that skips just 3 bytes lands on the
    // padding and misses "data".
    put(body, 3, 4);
    body += "abc";
    body += '\0';  // padding to an even size
    body += "data";
    put(body, static_cast<std::uint32_t>(data.size()), 4);
    body += data;
    std::string file = "RIFF";
    // The RIFF size counts what follows it, from "WAVE" on, and not the 8 bytes before that.
    put(file, static_cast<std::uint32_t>(body.size()), 4);
    return file + body;
}

TEST(Sound, ToneIsOneSecondOfTheAskedAmplitude)
{
    const auto sound = tavro::tone(440.0, 0.5, 44100);
    EXPECT_EQ(sound.samples.size(), 44100u);
    EXPECT_EQ(sound.channels, 1);
    const auto peak = *std::max_element(sound.samples.begin(), sound.samples.end());
    // Half of 32768 is 16384; the margin also admits a full scale of 32767, which gives 16383.5.
    EXPECT_NEAR(peak, 16384, 2);
}

TEST(Sound, ReadsSixteenBitMono)
{
    std::string data;
    put(data, 1000, 2);
    // The low 16 bits of -1000 are 0xFC18, stored as 18 FC; the reader has to restore the sign.
    put(data, static_cast<std::uint32_t>(-1000) & 0xFFFF, 2);
    const auto sound = tavro::parse_wav(wav(1, 1, 22050, 16, data));
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->rate, 22050);
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{1000, -1000}));
}

TEST(Sound, ReadsTheExtensibleFormatOfOpenALSoftsWaveWriter)
{
    // fmt of 40 bytes: format 0xFFFE, then cbSize, valid bits, channel
    // mask and the PCM sub-format GUID.
    std::string file = "RIFF";
    std::string body = "WAVEfmt ";
    put(body, 40, 4);
    put(body, 0xFFFE, 2);
    put(body, 1, 2);
    put(body, 44100, 4);
    put(body, 88200, 4);
    put(body, 2, 2);
    put(body, 16, 2);
    // 22 more bytes follow this field: 2 for valid bits, 4 for the mask and 16 for the GUID. With
    // the 18 up to here they make the 40 declared above.
    put(body, 22, 2);
    put(body, 16, 2);
    put(body, 4, 4);
    // The explicit length keeps the zero bytes. The GUID starts with 01 00, the same PCM tag that
    // a plain header has as its format.
    body += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    body += "data";
    put(body, 4, 4);
    put(body, 300, 2);
    put(body, 400, 2);
    put(file, static_cast<std::uint32_t>(body.size()), 4);
    const auto sound = tavro::parse_wav(file + body);
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{300, 400}));
}

TEST(Sound, ReadsEightBitStereoAroundTheMiddle)
{
    const auto sound = tavro::parse_wav(wav(1, 2, 8000, 8, std::string("\x80\xff\x00\x80", 4)));
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->channels, 2);
    // Eight-bit samples are unsigned with silence at 0x80: 0xFF gives (255 - 128) * 256 = 32512
    // and 0x00 gives -32768. The channels stay interleaved.
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{0, 127 * 256, -128 * 256, 0}));
}

// The bytes are a std::string because they contain zeros, at which a C string would end.
struct BadWav {
    const char* name;
    std::string bytes;
};

class UnreadableWav : public testing::TestWithParam<BadWav> {};

TEST_P(UnreadableWav, GivesNoSound)
{
    EXPECT_FALSE(tavro::parse_wav(GetParam().bytes).has_value());
}

// The float, 24-bit and six-channel rows hold whole frames, so only their format is a reason to
// refuse them. The truncated file is cut from 64 bytes to 50, two bytes into the "data" tag.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableWav,
    testing::Values(BadWav{"Empty", ""}, BadWav{"NotRiff", "RIFX0000WAVEfmt "},
                    BadWav{"FloatSamples", wav(3, 1, 44100, 32, std::string(8, '\0'))},
                    BadWav{"TwentyFourBits", wav(1, 1, 44100, 24, std::string(6, '\0'))},
                    BadWav{"SixChannels", wav(1, 6, 44100, 16, std::string(12, '\0'))},
                    BadWav{"NoSamples", wav(1, 1, 44100, 16, "")},
                    BadWav{"Truncated", wav(1, 1, 44100, 16, std::string(8, '\0')).substr(0, 50)}),
    CaseName());

}  // namespace
