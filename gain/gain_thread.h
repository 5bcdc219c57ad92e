// SPDX-License-Identifier: MIT
#pragma once

// The gain library's one thread: it holds the listener's port and applies
// each gain that arrives; where another listener holds the port, it
// follows the settings file as the window saves it. It sleeps until one of
// those happens or the program ends: no timer wakes it.
namespace tavro::gain {

// Once per process, at the program's first context (again in a forked
// child that makes one). Every signal is blocked on the thread from its
// first instruction: signals are the program's.
void start_gain_thread();

// Where the program's OpenAL can't be controlled: once per process, a
// thread that takes nothing and only waits for the program's end, named so
// that tavro-volume can say why the program keeps its own level.
void start_uncontrolled_thread();

}  // namespace tavro::gain
