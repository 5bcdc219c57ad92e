// SPDX-License-Identifier: MIT
// A launcher of the tests' own, as a game's launcher or wrapper is: it
// never uses OpenAL and replaces itself with the program it is given.
//   openal_launcher PROGRAM [ARGS...]
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ::execvp(argv[1], argv + 1);
    return 127;
}
