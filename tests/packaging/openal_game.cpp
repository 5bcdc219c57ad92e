// SPDX-License-Identifier: MIT
// A game in miniature for the package check: it opens OpenAL's device,
// makes a context and keeps it until the file GO exists (30 s at most).
//   openal_game GO
#include <AL/alc.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context)
        return 1;
    alcMakeContextCurrent(context);
    for (int tries = 0; tries < 3000 && ::access(argv[1], F_OK) != 0; ++tries)
        ::usleep(10000);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return ::access(argv[1], F_OK) == 0 ? 0 : 3;
}
