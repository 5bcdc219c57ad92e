// SPDX-License-Identifier: MIT
// tavro-listener: plays a sound in a loop through OpenAL and sets the
// OpenAL listener gain (AL_GAIN) from every gain datagram on 127.0.0.1
// port 10787, as Tavro Volume sends them, that a program of its own user
// sent.
//
// Usage: tavro-listener [--verbose] [FILE.wav]
//   FILE.wav   a PCM WAV file (8 or 16 bits, mono or stereo); without it a
//              440 Hz tone plays
//   --verbose  say on standard error each gain as it is applied, and each
//              datagram dropped and why
// Ends cleanly on SIGINT or SIGTERM.
#include "link/listener_address.h"
#include "link/gain_datagram.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "listener/sound.h"
#include "settings/stored_level_file.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}

constexpr char USAGE[] = "usage: tavro-listener [--verbose] [FILE.wav]\n"
                        "       tavro-listener --help | --version\n";

int usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

const char* device_name(ALCdevice* device)
{
    if (alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT"))
        return alcGetString(device, ALC_ALL_DEVICES_SPECIFIER);
    return alcGetString(device, ALC_DEVICE_SPECIFIER);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        std::fputs("Plays a sound through OpenAL at the level Tavro Volume sends.\n", stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavro-listener %s\n", TAVRO_VERSION);
        return 0;
    }
    bool verbose = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0 || std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (argv[i][0] == '-' || path)
            return usage();
        else
            path = argv[i];
    }

    tavro::Sound sound = tavro::tone(440.0, 0.5, 44100);
    if (path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto read = tavro::parse_wav(bytes);
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "tavro-listener: can't read %s\n", path);
            return 1;
        }
        if (!read) {
            std::fprintf(stderr, "tavro-listener: %s is no PCM WAV file (8 or 16 bits, mono or stereo)\n", path);
            return 1;
        }
        sound = *read;
    }

    const tavro::UdpSocket fd =
        tavro::open_gain_receiver(tavro::HOST, tavro::PORT, std::chrono::seconds(1));
    if (fd == tavro::NO_SOCKET) {
        std::fprintf(stderr, "tavro-listener: can't hold UDP %s:%d (is another listener running?)\n",
                     tavro::HOST, tavro::PORT);
        return 1;
    }

    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context)) {
        std::fprintf(stderr, "tavro-listener: can't open an OpenAL output device\n");
        if (device)
            alcCloseDevice(device);
        tavro::close_udp_socket(fd);
        return 1;
    }
    std::fprintf(stderr, "tavro-listener: playing on %s\n", device_name(device));
    // From the first sample at the level the window shows; the window's
    // datagrams take over from there.
    alListenerf(AL_GAIN, static_cast<ALfloat>(tavro::stored_level_of_user() / 100.0));

    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, sound.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                 sound.samples.data(), static_cast<ALsizei>(sound.samples.size() * sizeof(std::int16_t)),
                 sound.rate);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR)
        std::fprintf(stderr, "tavro-listener: OpenAL refused the sound\n");

    struct sigaction action {};
    action.sa_handler = request_stop;  // no SA_RESTART: a signal ends the wait
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // A flood that never lets the socket empty still lets a signal end the
    // program: the stop is looked at after each few datagrams.
    constexpr int DATAGRAMS_BETWEEN_LOOKS = 64;
    tavro::SenderCheck senders(tavro::LISTENER);
    const tavro::Say say = [](const std::string& text) {
        std::fprintf(stderr, "tavro-listener: %s\n", text.c_str());
    };
    while (!stop_requested) {
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, 250);
        tavro::receive_gains(
            fd, senders,
            [&](double gain) {
                alListenerf(AL_GAIN, static_cast<ALfloat>(gain));
                if (verbose)
                    std::fprintf(stderr, "tavro-listener: gain %s\n",
                                 tavro::gain_datagram(gain).c_str());
            },
            verbose ? say : tavro::Say(), DATAGRAMS_BETWEEN_LOOKS);
    }

    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    tavro::close_udp_socket(fd);
    std::fprintf(stderr, "tavro-listener: stopped\n");
    return 0;
}
