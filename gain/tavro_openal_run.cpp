// SPDX-License-Identifier: MIT
// tavro-openal-run PROGRAM [ARGS...]: runs an unchanged OpenAL program with
// libtavro-openal-gain.so preloaded, so that it obeys Tavro Volume's slider.
// It replaces itself with the program, so the process the user started is
// the program.
//
// Statuses of its own, apart from the program's: 125 where it can't preload
// the library, 126 and 127 where the program can't be run, as a shell's.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char LIBRARY[] = "libtavro-openal-gain.so";
// The loader splits LD_PRELOAD at these.
constexpr char PRELOAD_SEPARATORS[] = " :";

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

// A path with a separator can't be carried in LD_PRELOAD.
bool carried_by_preload(const std::string& path)
{
    return path.find_first_of(PRELOAD_SEPARATORS) == std::string::npos;
}

// Whether the list already holds a copy of the library (a launcher that
// runs through tavro-openal-run twice): one copy per process is enough.
bool holds_library(const std::string& list)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find_first_of(PRELOAD_SEPARATORS, start), list.size());
        const std::string entry = list.substr(start, end - start);
        const std::size_t slash = entry.rfind('/');
        if (entry.substr(slash == std::string::npos ? 0 : slash + 1) == LIBRARY)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: tavro-openal-run PROGRAM [ARGS...]\n"
                   "Runs PROGRAM with its OpenAL listener gain set by Tavro Volume.\n"
                   "       tavro-openal-run --help | --version\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // A program's name never starts with "--": these two are ours.
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavro-openal-run %s\n", TAVRO_VERSION);
        return 0;
    }
    const std::string library = gain_library();
    const char* earlier = std::getenv("LD_PRELOAD");
    const std::string before = earlier ? earlier : "";
    if (!holds_library(before)) {
        if (!carried_by_preload(library)) {
            std::fprintf(stderr,
                         "tavro-openal-run: can't preload %s: the loader splits its path at "
                         "spaces and colons; install or build Tavro Volume under a path "
                         "without them\n",
                         library.c_str());
            return 125;
        }
        ::setenv("LD_PRELOAD", (before.empty() ? library : library + ":" + before).c_str(), 1);
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "tavro-openal-run: can't run %s: %s\n", argv[1], std::strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
