// SPDX-License-Identifier: MIT
// tavro-openal-run PROGRAM [ARGS...]: runs an unchanged OpenAL program with
// libtavro-openal-gain.so preloaded, so that it obeys Tavro Volume's slider.
// It replaces itself with the program, so the process the user started is
// the program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char LIBRARY[] = "libtavro-openal-gain.so";

bool readable(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

// Beside this program in a build folder. Installed, under the prefix this
// program is in: through the dynamic loader's $LIB, which each process
// expands to its own library folder (lib/x86_64-linux-gnu, or
// lib/i386-linux-gnu in a 32-bit one), so that a 64-bit launcher and the
// 32-bit game it starts each load their own copy, and the other way round.
std::string gain_library()
{
    char self[4096];
    const auto size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (size > 0) {
        const std::string path(self, static_cast<std::size_t>(size));
        const std::string folder = path.substr(0, path.rfind('/'));
        if (readable(folder + "/" + LIBRARY))
            return folder + "/" + LIBRARY;
        const std::string prefix = folder.substr(0, folder.rfind('/'));
        const std::string multiarch = TAVRO_MULTIARCH;
        if (!multiarch.empty() &&
            readable(prefix + "/lib/" + multiarch + "/tavro-volume/" + LIBRARY))
            return prefix + "/$LIB/tavro-volume/" + LIBRARY;
        const std::string own = prefix + "/" TAVRO_LIBDIR "/tavro-volume/" + LIBRARY;
        if (readable(own))
            return own;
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
