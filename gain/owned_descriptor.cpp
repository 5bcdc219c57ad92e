// SPDX-License-Identifier: MIT
#include "gain/owned_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::gain {

OwnedDescriptor own_descriptor(int fd)
{
    OwnedDescriptor held;
    struct stat file;
    if (fd < 0 || ::fstat(fd, &file) != 0)
        return held;
    // The mark is a thread id with its type; still_ours compares both, as the same number could
    // also name a process or a group.
    const f_owner_ex owner{F_OWNER_TID, ::gettid()};
    if (::fcntl(fd, F_SETOWN_EX, &owner) != 0)
        return held;
    // Filled in only after both calls succeed, so an fd of 0 or more comes with a full identity.
    held = {fd, file.st_dev, file.st_ino, owner.pid};
    return held;
}

bool still_ours(const OwnedDescriptor& held)
{
    struct stat file;
    f_owner_ex owner{};
    return held.fd >= 0 && ::fstat(held.fd, &file) == 0 && file.st_dev == held.device &&
           file.st_ino == held.inode && ::fcntl(held.fd, F_GETOWN_EX, &owner) == 0 &&
           owner.type == F_OWNER_TID && owner.pid == held.owner;
}

void close_if_ours(OwnedDescriptor& held)
{
    if (still_ours(held))
        ::close(held.fd);
    // With fd back at -1, a second call closes nothing.
    held = {};
}

}  // namespace tavro::gain
