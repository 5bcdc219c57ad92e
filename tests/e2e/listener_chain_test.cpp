// SPDX-License-Identifier: MIT
// The whole chain, from a click in the window to the sound: Tavro Volume
// under X sends gains, tavro-listener applies them to a tone through real
// OpenAL, and OpenAL Soft's wave-file output stands in for the loudspeaker.
#include "link/listener_probe.h"
#include "link/udp_socket.h"
#include "listener/sound.h"
#include "tests/e2e/program_fixture.h"
#include "tests/support/recording.h"

#include <cmath>
#include <cstdio>
#include <csignal>

namespace {

constexpr int RATE = static_cast<int>(RECORDING_RATE);

// The root mean square of each 20 ms of samples.
std::vector<double> window_levels(const std::vector<std::int16_t>& samples)
{
    const std::size_t width = RATE / 50;
    std::vector<double> levels;
    for (std::size_t at = 0; at + width <= samples.size(); at += width) {
        double sum = 0;
        for (std::size_t i = at; i < at + width; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(width)));
    }
    return levels;
}

// Waits until `seconds` more of sound are recorded: the programs play in
// the sound's own time, however slowly the machine lets the test run.
bool wait_for_sound(const std::filesystem::path& recording, double seconds)
{
    const std::size_t mark = samples_so_far(recording).size();
    const auto wanted = mark + static_cast<std::size_t>(seconds * RATE);
    return wait_until([&] { return samples_so_far(recording).size() >= wanted; }, 60s);
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The windows of a recording sorted into bands of the loudest one, so that
// a gap in the sound (a player starved for a moment) or a window across a
// change of gain counts in no band. Nor does anything before the first
// window at full level, while the sound starts.
struct Band {
    double median = 0;
    std::vector<std::size_t> at;  // the windows' indices, in order

    std::size_t middle() const { return at.empty() ? 0 : at[at.size() / 2]; }
    // How many of its windows come after window `index`.
    std::size_t after(std::size_t index) const
    {
        return static_cast<std::size_t>(at.end() - std::upper_bound(at.begin(), at.end(), index));
    }
};

Band band(const std::vector<double>& levels, double loudest, double low, double high)
{
    std::vector<double> inside;
    Band found;
    const auto begun = std::find_if(levels.begin(), levels.end(),
                                    [&](double level) { return level >= 0.7 * loudest; });
    for (auto i = static_cast<std::size_t>(begun - levels.begin()); i < levels.size(); ++i) {
        if (levels[i] >= low * loudest && levels[i] < high * loudest) {
            found.at.push_back(i);
            inside.push_back(levels[i]);
        }
    }
    found.median = median_of(inside);
    return found;
}

int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// tavro-listener in the test's HOME, its sound recorded by OpenAL Soft's
// wave output; killed with the test.
pid_t start_listener_recording(ProgramTest& test, const std::filesystem::path& recording,
                               const std::filesystem::path& log,
                               const std::vector<std::string>& arguments)
{
    const auto config = recording.parent_path() / "alsoft.conf";
    std::ofstream(config) << wave_output_config(recording);
    test_process::Options options;
    options.env = {"ALSOFT_CONF=" + config.string(), "HOME=" + recording.parent_path().string()};
    options.output_path = log.string();
    std::vector<std::string> argv{TAVRO_LISTENER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t player = test_process::spawn(argv, options);
    if (player > 0)
        test.keep_running_until_the_end(player);
    return player;
}

// tavro-listener on its own starts at the level stored, as the window
// would show it: its 440 Hz tone at half of full scale (RMS 11585) at 40 %
// from its first 10 ms.
TEST_F(ProgramTest, TavroListenerStartsAtTheStoredLevel)
{
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file()) << "[Volume]\nvalue = 40.0\n";
    const auto recording = home.path() / "recording.wav";
    const auto log = home.path() / "listener.txt";
    const pid_t player = start_listener_recording(*this, recording, log, {});
    ASSERT_GT(player, 0);
    ASSERT_TRUE(wait_until([&] { return !first_10_ms_levels(samples_so_far(recording)).empty(); }, 60s))
        << file_text(log);
    ::kill(player, SIGTERM);
    EXPECT_EQ(test_process::wait_exit(player, 20s), 0) << file_text(log);
    forget(player);
    const auto levels = first_10_ms_levels(samples_so_far(recording));
    ASSERT_FALSE(levels.empty());
    EXPECT_NEAR(levels.front(), 0.4 * 0.5 * 32767 / std::sqrt(2.0), 0.05 * 4634) << file_text(log);
}

TEST_F(ProgramTest, LevelsFromTheWindowReachTheSoundThroughOpenAL)
{
    const auto recording = home.path() / "recording.wav";
    const auto log = home.path() / "listener.txt";
    const pid_t player = start_listener_recording(*this, recording, log, {"--verbose"});
    ASSERT_GT(player, 0);
    ASSERT_TRUE(wait_until([] { return tavro::udp_port_in_use(tavro::HOST, tavro::PORT); }))
        << file_text(log);

    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    // The hand-over finds the listener and gives it the full level.
    ASSERT_TRUE(wait_until([&] { return count_of(file_text(log), "gain 1.0000") == 1; }))
        << file_text(log);
    ASSERT_TRUE(wait_for_sound(recording, 1.2));

    const auto g = x.geometry(window);
    const int y = g.y + g.height / 2;
    x.click(g.x + 12 + 4, y);  // Mute
    ASSERT_TRUE(wait_until([&] { return count_of(file_text(log), "gain 0.0000") == 1; }))
        << file_text(log);
    ASSERT_TRUE(wait_for_sound(recording, 1.2));
    // The slider, near its middle: the press and the release may each
    // send the level, and a listener applies the newest of what waits.
    x.click(g.x + g.width / 2, y);
    ASSERT_TRUE(wait_until([&] { return count_of(file_text(log), "gain ") >= 3; }))
        << file_text(log);
    ASSERT_TRUE(wait_for_sound(recording, 1.2));
    x.click(g.x + g.width - 12 - 4, y);  // Max
    ASSERT_TRUE(wait_until([&] { return count_of(file_text(log), "gain 1.0000") == 2; }))
        << file_text(log);
    ASSERT_TRUE(wait_for_sound(recording, 1.2));
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));

    ::kill(player, SIGTERM);
    EXPECT_EQ(test_process::wait_exit(player, 20s), 0) << file_text(log);
    forget(player);

    const std::string said = file_text(log);
    EXPECT_NE(said.find("tavro-listener: playing on "), std::string::npos) << said;
    const auto slider_line = said.find("gain ", said.find("gain 0.0000") + 1);
    const double slider_gain = std::stod(said.substr(slider_line + 5, 6));
    ASSERT_GT(slider_gain, 0.1);
    ASSERT_LT(slider_gain, 0.9);

    const auto sound = tavro::parse_wav(last_recording(file_text(recording)));
    ASSERT_TRUE(sound.has_value()) << "OpenAL Soft wrote no readable recording";
    const auto levels = window_levels(sound->samples);
    const double loudest = *std::max_element(levels.begin(), levels.end());
    ASSERT_GT(loudest, 1000.0);

    // Mute is the longest run of silence. Before it the tone plays at full
    // level; after it comes the slider's level, then Max's, to the end.
    const auto quiet = [&](double level) { return level < loudest * 1e-3; };
    auto mute_start = levels.end(), mute_end = levels.end();
    for (auto at = std::find_if(levels.begin(), levels.end(), quiet); at != levels.end();
         at = std::find_if(at, levels.end(), quiet)) {
        const auto run_end = std::find_if_not(at, levels.end(), quiet);
        if (mute_start == levels.end() || run_end - at > mute_end - mute_start) {
            mute_start = at;
            mute_end = run_end;
        }
        at = run_end;
    }
    ASSERT_NE(mute_start, levels.end()) << "no silence after Mute";
    EXPECT_GE(mute_end - mute_start, 40) << "Mute held for under 0.8 s";
    const auto first_sound = std::find_if_not(levels.begin(), levels.end(), quiet);
    ASSERT_GE(mute_start - first_sound, 40) << "under 0.8 s of full level before Mute";
    ASSERT_GE(levels.end() - mute_end, 100) << "under 2 s of sound after Mute";
    // 100 ms in, past each change of gain, 600 ms of each level.
    const double full = median_of({mute_start - 35, mute_start - 5});
    const double at_slider = median_of({mute_end + 5, mute_end + 35});
    const double at_max = median_of({levels.end() - 35, levels.end() - 5});

    std::printf("recorded: slider gain %.4f gives level %.4f of full, Max %.4f, Mute peak %.1f\n",
                slider_gain, at_slider / full, at_max / full, *std::max_element(mute_start, mute_end));
    // A steady tone, 20 ms windows of whole-ish periods: within 3 % the
    // level is the gain, as long as OpenAL applies AL_GAIN linearly.
    EXPECT_NEAR(at_slider / full, slider_gain, 0.03);
    EXPECT_NEAR(at_max / full, 1.0, 0.03);
    EXPECT_LT(*std::max_element(mute_start, mute_end), loudest * 1e-3);
}

// An unchanged OpenAL program, GStreamer's openalsink playing a test tone
// until it is stopped, under tavro-openal-run on OpenAL Soft's wave output.
class PreloadedGainTest : public ProgramTest {
protected:
    pid_t start_player()
    {
        std::ofstream(config()) << wave_output_config(recording());
        test_process::Options options;
        options.env = {"ALSOFT_CONF=" + config().string(), "HOME=" + home.path().string()};
        options.output_path = log().string();
        // -e: an interrupt ends the stream, and the recording, cleanly.
        const pid_t player = test_process::spawn(
            {TAVRO_OPENAL_RUN, "gst-launch-1.0", "-q", "-e", "audiotestsrc", "!", "openalsink"},
            options);
        if (player > 0)
            running.push_back(player);
        return player;
    }

    void stop_player(pid_t player)
    {
        ::kill(player, SIGINT);
        EXPECT_EQ(test_process::wait_exit(player, 60s), 0) << file_text(log());
        forget(player);
    }

    std::vector<double> recorded_levels() const
    {
        const auto sound = tavro::parse_wav(last_recording(file_text(recording())));
        return sound ? window_levels(sound->samples) : std::vector<double>{};
    }

    std::filesystem::path recording() const { return home.path() / "recording.wav"; }
    std::filesystem::path config() const { return home.path() / "alsoft.conf"; }
    std::filesystem::path log() const { return home.path() / "player.txt"; }
};

TEST_F(PreloadedGainTest, UnchangedProgramTakesEachGainFromARealSender)
{
    const pid_t player = start_player();
    ASSERT_GT(player, 0);
    ASSERT_TRUE(wait_until([] { return tavro::udp_port_in_use(tavro::HOST, tavro::PORT); }))
        << "the library never took the port: " << file_text(log());
    const tavro::UdpSocket sender = tavro::open_udp_socket();
    ASSERT_TRUE(wait_for_sound(recording(), 1.2));
    tavro::send_datagram(sender, "0.2500", tavro::HOST, tavro::PORT);
    ASSERT_TRUE(wait_for_sound(recording(), 1.2));
    tavro::send_datagram(sender, "1.0000", tavro::HOST, tavro::PORT);
    ASSERT_TRUE(wait_for_sound(recording(), 1.2));
    tavro::close_udp_socket(sender);
    stop_player(player);
    EXPECT_EQ(file_text(log()), "") << "nothing said: the port was free";

    const auto levels = recorded_levels();
    ASSERT_GT(levels.size(), 150u) << "OpenAL Soft wrote no readable recording";
    const double loudest = *std::max_element(levels.begin(), levels.end());
    const Band full = band(levels, loudest, 0.7, 2.0);
    const Band quarter = band(levels, loudest, 0.15, 0.35);
    ASSERT_GE(quarter.at.size(), 20u) << "no run at the quarter";
    EXPECT_GE(full.after(quarter.middle()), 20u) << "full level again after the quarter";
    std::printf("recorded under tavro-openal-run: 0.2500 gives %.4f of full\n",
                quarter.median / full.median);
    EXPECT_NEAR(quarter.median / full.median, 0.25, 0.03);
}

// The window at a stored 40 %, and a listener (a player of the tests' own
// under tavro-openal-run, playing tracks of a square wave at half of full
// scale) started, stopped and started again: each run plays every track
// at 0.4 from its first 10 ms, before the window's hand-over and after it.
TEST_F(ProgramTest, EveryListenerRunPlaysAtTheLevelShownFromItsFirstTrack)
{
    std::filesystem::create_directories(settings_dir());
    std::ofstream(settings_file()) << "[Volume]\nvalue = 40.0\n";
    const pid_t program = start_program();
    const unsigned long window = program_window(program);
    ASSERT_NE(window, 0u);
    for (const std::string run : {"first", "second"}) {
        const RecordedGame game(home.path(), run);
        const auto log = home.path() / (run + ".txt");
        test_process::Options options;
        options.env = {game.openal_config(), "HOME=" + home.path().string()};
        options.output_path = log.string();
        const pid_t player = test_process::spawn(
            {TAVRO_OPENAL_RUN, TAVRO_OPENAL_PLAYER, "linked", "one", game.go_file()}, options);
        ASSERT_GT(player, 0);
        // Past the window's next look for the listener: 12 tracks, 3 s.
        EXPECT_TRUE(wait_until([&] { return game.levels().size() >= 12; }, 60s)) << file_text(log);
        game.end();
        EXPECT_EQ(test_process::wait_exit(player, 60s), 0) << file_text(log);
        const auto levels = game.levels();
        ASSERT_GE(levels.size(), 12u) << run;
        EXPECT_EQ(game.tracks_at(0.4), static_cast<long>(levels.size())) << run << " run: "
                                                                          << game.seen();
        ASSERT_TRUE(wait_until([] { return !tavro::udp_port_in_use(tavro::HOST, tavro::PORT); }));
    }
    ASSERT_NO_FATAL_FAILURE(close_program(program, window));
}

}  // namespace
