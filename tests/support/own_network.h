// SPDX-License-Identifier: MIT
#pragma once

// Moves the test process into a network namespace of its own, with only a
// loopback interface, so that its sockets on 127.0.0.1:10787 never meet a
// listener of the machine's (a game under tavro-openal-run, say), and two
// tests never meet each other's. Everything the test starts (the program,
// an X server, a bus daemon) inherits it. As root a network namespace
// alone; otherwise inside a user namespace of its own, where the kernel
// allows one. Where neither can be made it says why, once, on standard
// error, and the test runs on the machine's loopback. Call first in main,
// while the process has one thread.
void enter_own_network();
