// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

// A descriptor the gain library opened, known by the open file it refers
// to, not by its number: the program may close any descriptor (a daemon's
// loop of close, close_range) and the number may then name a file of the
// program's own, which the library must never read, write or close.
//
// What it refers to is told by the file's device and inode and by the
// open file's owner (fcntl F_SETOWN_EX), which the library sets to its own
// thread: eventfd and inotify descriptors all share one inode, and the
// owner only matters to a program that asks for signals on the file
// (O_ASYNC), which the library never does.
namespace tavro::gain {

struct OwnedDescriptor {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    pid_t owner = 0;
};

// Takes `fd` as ours, marked as the calling thread's. -1 stays -1.
OwnedDescriptor own_descriptor(int fd);

// Whether `held.fd` still refers to the file we opened.
bool still_ours(const OwnedDescriptor& held);

// Closes it if it is still ours; forgets it either way.
void close_if_ours(OwnedDescriptor& held);

}  // namespace tavro::gain
