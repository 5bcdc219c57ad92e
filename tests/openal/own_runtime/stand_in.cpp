// SPDX-License-Identifier: MIT
// A C++ runtime as an older game ships it in its own folder: a shared
// object under the runtime's soname whose version nodes are those of GCC
// 4.8's (the version scripts beside this file), with nothing newer. A
// library of ours that needed the machine's newer runtime would be refused
// by the loader in a game that puts it first on LD_LIBRARY_PATH.
extern "C" int tavro_own_runtime_stand_in()
{
    return 0;
}
