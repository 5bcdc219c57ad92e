// SPDX-License-Identifier: MIT
// tavro-openal-run PROGRAM [ARGS...]: runs an unchanged OpenAL program with
// libtavro-openal-gain.so preloaded, so that it obeys Tavro Volume's slider.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Beside this program in a build folder; otherwise where it is installed.
std::string gain_library()
{
    char self[4096];
    const auto size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (size > 0) {
        std::string beside(self, static_cast<std::size_t>(size));
        beside = beside.substr(0, beside.rfind('/') + 1) + "libtavro-openal-gain.so";
        if (::access(beside.c_str(), R_OK) == 0)
            return beside;
    }
    return TAVRO_GAIN_LIBRARY;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: tavro-openal-run PROGRAM [ARGS...]\n"
                   "Runs PROGRAM with its OpenAL listener gain set by Tavro Volume.\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string preload = gain_library();
    if (const char* earlier = std::getenv("LD_PRELOAD"); earlier && *earlier)
        preload += std::string(":") + earlier;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "tavro-openal-run: can't run %s: %s\n", argv[1], std::strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
