// SPDX-License-Identifier: MIT
// A library of a program's own that defines a function under one of
// OpenAL's names (a sound layer of its own, a stub): a lookup in it finds
// its function, never the gain library's.
extern "C" void* alcCreateContext(void*, const int*)
{
    return nullptr;
}
