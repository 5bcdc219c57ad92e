// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/files.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// OpenAL Soft's wave output as the tests read it: mono, 16 bits, 44100 Hz.
inline constexpr std::size_t RECORDING_RATE = 44100;

// The OpenAL Soft configuration that records to `recording`.
inline std::string wave_output_config(const std::filesystem::path& recording)
{
    return "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\n"
           "frequency = 44100\n[wave]\nfile = " + recording.string() + "\n";
}

// The recording of the device's last set-up. OpenAL Soft 1.24's wave output
// writes its header again where it stands at each reset of the device
// (GStreamer's openalsink resets it once), leaving the first header with an
// empty data chunk: what counts starts at the last header.
inline std::string last_recording(const std::string& bytes)
{
    for (auto at = bytes.rfind("RIFF"); at != std::string::npos && at > 0;
         at = bytes.rfind("RIFF", at - 1))
        if (bytes.compare(at + 8, 4, "WAVE") == 0 && bytes.compare(at + 12, 4, "fmt ") == 0)
            return bytes.substr(at);
    return bytes;
}

// The samples recorded so far: the wave output writes the data chunk's size
// only when it closes, so the samples are read from past the "data" tag,
// whatever its size says.
inline std::vector<std::int16_t> samples_so_far(const std::filesystem::path& recording)
{
    const std::string bytes = last_recording(file_text(recording));
    const auto data = bytes.find("data");
    std::vector<std::int16_t> samples;
    for (std::size_t at = data == std::string::npos ? bytes.size() : data + 8; at + 1 < bytes.size();
         at += 2)
        samples.push_back(static_cast<std::int16_t>(
            static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8));
    return samples;
}

// The level of each sound that begins after at least 10 ms of silence: the
// RMS of its first 10 ms.
inline std::vector<double> first_10_ms_levels(const std::vector<std::int16_t>& samples)
{
    constexpr std::size_t WINDOW = RECORDING_RATE / 100;
    constexpr int SILENT = 100;
    std::vector<double> levels;
    std::size_t quiet = WINDOW;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= SILENT) {
            ++quiet;
            continue;
        }
        if (quiet >= WINDOW && i + WINDOW <= samples.size()) {
            double sum = 0;
            for (std::size_t j = i; j < i + WINDOW; ++j)
                sum += static_cast<double>(samples[j]) * samples[j];
            levels.push_back(std::sqrt(sum / WINDOW));
        }
        quiet = 0;
    }
    return levels;
}

// How many of `levels` lie within `tolerance` of `value`.
inline long count_near(const std::vector<double>& levels, double value, double tolerance)
{
    long count = 0;
    for (const double level : levels)
        count += std::abs(level - value) < tolerance;
    return count;
}

// A game of the tests' own (openal_player) whose sound is recorded: its
// OpenAL Soft configuration, written at once, its recording, and the file
// that ends it. Its tracks are square waves at half of full scale.
class RecordedGame {
public:
    static constexpr double FULL = 16384;

    // In `folder`, its files named after `name`.
    RecordedGame(const std::filesystem::path& folder, const std::string& name)
        : recording(folder / (name + ".wav")), config(folder / (name + ".conf")),
          go(folder / (name + ".go"))
    {
        std::ofstream(config) << wave_output_config(recording);
    }

    // For the game's environment.
    std::string openal_config() const { return "ALSOFT_CONF=" + config.string(); }
    // The player's arguments after how it reaches OpenAL and its contexts.
    std::string go_file() const { return go.string(); }
    void end() const { std::ofstream(go) << ""; }

    // The first 10 ms of each track so far.
    std::vector<double> levels() const { return first_10_ms_levels(samples_so_far(recording)); }
    // The tracks so far at `gain` of full, within 2 %.
    long tracks_at(double gain) const { return count_near(levels(), gain * FULL, 0.02 * FULL); }
    // The levels, for a failure's message.
    std::string seen() const
    {
        std::string text;
        for (const double level : levels())
            text += std::to_string(static_cast<int>(level)) + " ";
        return text;
    }

    const std::filesystem::path recording;
    const std::filesystem::path config;
    const std::filesystem::path go;
};
